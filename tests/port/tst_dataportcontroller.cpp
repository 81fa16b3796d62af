/*
 * Checks the rules of DataPortController without a window or a real port, by recording what it
 * shows and writes. Each test sets the levels through pinStep() or setPinLevel(), opens or closes
 * the hardware gate in FakeView, and compares the texts shown with the bytes that reached
 * RecordingPort. Functions ending in _data supply the rows for the test of the same name, and each
 * row starts from a new Fixture. The later tests cover Exit, after which the controller must stay
 * silent.
 */
#include "DataPortController.h"
#include "FakeView.h"
#include "RecordingPort.h"

#include <QtTest>

#include <functional>

using Values = std::vector<int>;
using Texts = std::vector<std::string>;
Q_DECLARE_METATYPE(Values)

namespace {

struct Fixture
{
    // The body runs after the members below are built. The controller is declared last because it
    // is given the view and the port, which must exist before it and go after it.
    Fixture() { controller.initialise(); }
    void pin(int bit, bool level) { controller.pinStep(bit, level); }

    FakeView view;
    RecordingPort port;
    DataPortController controller{view, port};
};

using After = std::function<void(Fixture &)>;

} // namespace

// The macro has to stand outside any namespace, and QFETCH needs the type registered to carry a
// function in a test row.
Q_DECLARE_METATYPE(After)

class TestDataPortController : public QObject
{
    Q_OBJECT

private slots:
    void creationTouchesNeitherDisplayNorPort()
    {
        FakeView view;
        RecordingPort port;
        DataPortController controller(view, port);
        controller.initialise();
        QVERIFY(view.shown.empty());
        QVERIFY(port.writes.empty());
        QCOMPARE(controller.PortAddress(), 888);
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            QVERIFY(!controller.PinLevel(bit));
    }

    void composeValue_data()
    {
        QTest::addColumn<Values>("bits");
        QTest::addColumn<int>("expected");
        QTest::newRow("no pin set") << Values{} << 0;
        QTest::newRow("only pin 2 (D0)") << Values{0} << 1;
        QTest::newRow("only pin 9 (D7)") << Values{7} << 128;
        QTest::newRow("only pin 6 (D4)") << Values{4} << 16;
        // Bit n has the weight 2 to the power n and sits on pin n + 2, so pins 2 and 9 give 1 +
        // 128 = 129. The two rows after this one use alternating bits, which shows up swapped or
        // shifted positions.
        QTest::newRow("pins 2 and 9") << Values{0, 7} << 129;
        QTest::newRow("even bits") << Values{0, 2, 4, 6} << 0x55;
        QTest::newRow("odd bits") << Values{1, 3, 5, 7} << 0xAA;
        QTest::newRow("all eight") << Values{0, 1, 2, 3, 4, 5, 6, 7} << 255;
    }

    void composeValue()
    {
        QFETCH(Values, bits);
        QFETCH(int, expected);
        Fixture f;
        for (int bit : bits)
            f.controller.setPinLevel(bit, true);
        QCOMPARE(int(f.controller.ComposeValue()), expected);
    }

    void outputShowsPlainDecimal_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("one digit") << 7 << "7";
        QTest::newRow("no leading zeros") << 16 << "16";
        QTest::newRow("three digits") << 129 << "129";
        QTest::newRow("largest byte, not negative") << 255 << "255";
    }

    void outputShowsPlainDecimal()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        Fixture f;
        // A value of 255 would come out as -1 if the byte were taken as signed. Comparing the
        // whole list also proves that one output shows one text.
        f.controller.OutputValue(static_cast<std::uint8_t>(value));
        QCOMPARE(f.view.shown, Texts{text.toStdString()});
    }

    // The display always follows the pins; the port only while enabled.
    void pinSequence_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Values>("written");
        QTest::newRow("hardware enabled: shown and written") << true << Values{1, 129, 128};
        QTest::newRow("hardware disabled: shown, never written") << false << Values{};
    }

    void pinSequence()
    {
        QFETCH(bool, enabled);
        QFETCH(Values, written);
        Fixture f;
        f.view.enabled = enabled;
        // The levels add up over the steps: 1, then 1 + 128 = 129, then 128 once bit 0 is cleared.
        // Clearing a pin is an output like setting one.
        f.pin(0, true);
        f.pin(7, true);
        f.pin(0, false);
        QCOMPARE(f.view.shown, (Texts{"1", "129", "128"}));
        QCOMPARE(f.port.values(), written);
    }

    void enablingAloneWritesNothingNextChangeWritesWholeByte()
    {
        Fixture f;
        f.pin(3, true);
        f.pin(6, true);
        f.view.enabled = true; // the gate is only read at the next output
        QVERIFY(f.port.writes.empty());
        // The two pins set while the gate was closed are part of this byte, 8 + 64 + 2 = 74,
        // because the levels are kept even when nothing is written.
        f.pin(1, true);
        QCOMPARE(f.port.values(), (Values{8 + 64 + 2}));
    }

    void gateIsReadAtEachOutput()
    {
        // Bit 2 writes 4, bit 5 makes 36, which is shown but held back, and clearing bit 5 writes
        // 4 again. The repeated 4 must not be dropped as unchanged, and the gate is read once for
        // each of the three outputs.
        Fixture f;
        f.view.enabled = true;
        f.pin(2, true);
        f.view.enabled = false;
        f.pin(5, true);
        f.view.enabled = true;
        f.pin(5, false);
        QCOMPARE(f.port.values(), (Values{4, 4}));
        QCOMPARE(f.view.shown, (Texts{"4", "36", "4"}));
        QCOMPARE(f.view.gateReads, 3);
    }

    void clearAllPinsComposesZero()
    {
        Fixture f;
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            f.controller.setPinLevel(bit, true);
        QCOMPARE(int(f.controller.ComposeValue()), 255);
        f.controller.clearAllPins();
        QCOMPARE(int(f.controller.ComposeValue()), 0);
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            QVERIFY(!f.controller.PinLevel(bit));
    }

    void everyWriteGoesToTheFirstParallelPort()
    {
        Fixture f;
        f.view.enabled = true;
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            f.pin(bit, true);
        f.controller.exitStep();
        // Eight pin steps and the output of Exit make nine writes.
        QCOMPARE(f.port.writes.size(), std::size_t(9));
        for (const RecordingPort::Write &write : f.port.writes)
            QCOMPARE(write.address, std::uint16_t(0x378));
        QCOMPARE(f.port.writes.back().data, std::uint8_t(0));
    }

    // Exit clears every level and outputs 0: shown always, written only when
    // enabled, and then as the port's last write.
    void exitStep_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hardware enabled") << true;
        QTest::newRow("hardware disabled") << false;
    }

    void exitStep()
    {
        QFETCH(bool, enabled);
        Fixture f;
        f.view.enabled = enabled;
        f.pin(0, true);
        f.pin(6, true);
        f.controller.exitStep();
        QCOMPARE(f.view.shown, (Texts{"1", "65", "0"}));
        QCOMPARE(f.port.values(), enabled ? (Values{1, 65, 0}) : Values{});
        if (enabled) {
            // These entries exist only when the gate was open, hence the condition. The flag must
            // be on the final zero and not on the 65 before it.
            QVERIFY(!f.port.writes[1].last);
            QVERIFY(f.port.writes[2].last);
        }
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            QVERIFY(!f.controller.PinLevel(bit));
        // The port is let go right after Exit's output, enabled or not.
        QCOMPARE(f.port.releases, 1);
        // The number of writes at the release equals the final number, 3 or 0, so nothing was
        // written after the port was let go.
        QCOMPARE(f.port.writesAtRelease, f.port.writes.size());
    }

    // Once Exit has begun nothing reaches the port or the panel, whatever
    // asks afterwards: a box toggled by an assistive technology while the
    // window still waits for a screen reader, a second Exit, a stray output.
    void nothingAfterExit_data()
    {
        // Each row carries an action to run on a fixture that has already exited. The second Exit
        // must also return false, which tells the caller that it did nothing.
        QTest::addColumn<After>("after");
        QTest::newRow("a pin step") << After(
            [](Fixture &f) { f.pin(1, true); });
        QTest::newRow("a second Exit") << After(
            [](Fixture &f) { QVERIFY(!f.controller.exitStep()); });
        QTest::newRow("an output") << After(
            [](Fixture &f) { f.controller.OutputValue(7); });
    }

    void nothingAfterExit()
    {
        QFETCH(After, after);
        Fixture f;
        f.view.enabled = true;
        f.pin(0, true);
        QVERIFY(f.controller.exitStep());
        after(f);
        // Pin 0 gave 1 and Exit gave 0; a longer list means that the late action got through. The
        // levels are checked as well, so a late pin step may not even be remembered.
        QCOMPARE(f.port.values(), (Values{1, 0}));
        QCOMPARE(f.view.shown, (Texts{"1", "0"}));
        QCOMPARE(f.port.releases, 1);
        for (int bit = 0; bit < DataPortController::DataBits; ++bit)
            QVERIFY(!f.controller.PinLevel(bit));
    }

    void settingALevelAloneOutputsNothing()
    {
        Fixture f;
        f.view.enabled = true;
        f.controller.setPinLevel(4, true);
        f.controller.clearAllPins();
        QVERIFY(f.view.shown.empty());
        QVERIFY(f.port.writes.empty());
    }
};

QTEST_APPLESS_MAIN(TestDataPortController)
#include "tst_dataportcontroller.moc"
