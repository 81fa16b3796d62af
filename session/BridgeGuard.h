#pragma once

// What Qt's accessibility bridge takes from any client of the accessibility
// bus, checked before the bridge sees it (measured on Qt 6.4; the code is
// the same in Qt's later sources):
// - A call whose arguments do not match the method's: the bridge reads the
//   arguments it expects without looking (Text.GetText with none ended the
//   program with a segmentation fault). It is refused with InvalidArgs, by
//   the signatures the bridge itself gives in its introspection.
// - Text.GetRangeExtents: the bridge asks the text interface for every
//   offset from the range's start to its end as given, unclamped (a range of
//   10^8 took 1.4 s of the window's thread, INT_MIN to INT_MAX never ended).
//   It is answered here over the range clamped to the text: the union of
//   the characters' extents from start to end, end -1 standing for the
//   text's end; -1, -1, 0, 0 for an empty range.
// Every other call goes to Qt's bridge unchanged. Each check can go when
// Qt's bridge does it itself on every supported Qt: it checks a call's
// signature, and it clamps the range to the character count
// (tst_textqueries tells).
namespace BridgeGuard {

// Puts the guard in front of Qt's bridge once the bridge is on the
// accessibility bus. Safe to call more than once and before the bridge
// exists; does nothing without an accessibility bus.
void install();

} // namespace BridgeGuard
