#pragma once

// Qt's accessibility bridge answers AT-SPI's Text.GetRangeExtents by asking
// the text interface for every offset from the range's start to its end as
// it was given, unclamped (read in Qt 6.4's and in Qt's later sources): a
// range of 10^8 took 1.4 s of the window's thread, INT_MIN to INT_MAX never
// ended. Once Qt's bridge is on the accessibility bus, install() puts an
// object in front of it that answers that call itself, over the range
// clamped to the text (the union of the characters' extents from start to
// end, end -1 standing for the text's end; -1, -1, 0, 0 for an empty range),
// and hands every other call on to Qt's bridge unchanged.
namespace AccessibleRangeExtents {

// Safe to call more than once and before the bridge exists; does nothing
// without an accessibility bus.
void install();

} // namespace AccessibleRangeExtents
