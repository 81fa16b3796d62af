// The documents that quote the program's words, held to the program: the
// README's troubleshooting table and its "The window does not open" list,
// the manual page's DIAGNOSTICS and EXIT STATUS, docs/port.md and
// docs/window.md. Every text compared comes from the program: the summary
// and advice of each kind of port fault (PpdevPort::failures), the lines the
// port makes on a fixture, and the refusal lines of the real program started
// where no window can open. A text changed in the program and not in a
// document, or the other way round, fails here.
#include "DesktopBuild.h"
#include "FakeSystem.h"
#include "PortLookup.h"
#include "PpdevPort.h"
#include "RunTool.h"

#include <QtTest>

#include <sstream>

namespace {

QString sourceText(const QString &relative)
{
    QFile file(DesktopBuild::sourceDir + u'/' + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// From the first line that starts with `start` up to the next line that
// starts with `end`, or to the end.
QString section(const QString &text, const QString &start, const QString &end)
{
    const int from = text.indexOf(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(start), QRegularExpression::MultilineOption));
    if (from < 0)
        return {};
    const int to = text.indexOf(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(end), QRegularExpression::MultilineOption),
        from + start.size());
    return text.mid(from, to < 0 ? -1 : to - from);
}

// The cells of each row of the Markdown table whose header line starts with
// `header`.
QList<QStringList> tableRows(const QString &text, const QString &header)
{
    QList<QStringList> rows;
    const QStringList lines = text.split(u'\n');
    int at = 0;
    while (at < lines.size() && !lines[at].startsWith(header))
        ++at;
    for (at += 2; at < lines.size() && lines[at].startsWith(u'|'); ++at) {
        QStringList cells = lines[at].split(u'|');
        cells = cells.mid(1, cells.size() - 2);
        for (QString &cell : cells)
            cell = cell.trimmed();
        rows.append(cells);
    }
    return rows;
}

QStringList column(const QList<QStringList> &rows, int index)
{
    QStringList cells;
    for (const QStringList &row : rows)
        cells.append(row.value(index));
    return cells;
}

// The lines of a section of the manual page as man shows it, at a width
// that breaks no sentence.
QStringList manualSection(const QString &name, QByteArray *problem)
{
    const QString man = findTool(QStringLiteral("man"));
    if (man.isEmpty()) {
        *problem = "man not found (Debian package man-db)";
        return {};
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("2000"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(man, {QStringLiteral("--nh"), QStringLiteral("--nj"), QStringLiteral("-E"),
                        QStringLiteral("UTF-8"), QStringLiteral("-l"),
                        DesktopBuild::sourceDir + QStringLiteral("/desktop/Project2.1")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *problem = "man did not render desktop/Project2.1: " + process.readAllStandardError();
        return {};
    }
    // Section headings are the lines that start in the first column.
    QStringList lines;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (!line.isEmpty() && !line.front().isSpace())
            inside = line == name;
        else if (inside)
            lines.append(line);
    }
    if (lines.isEmpty())
        *problem = "the manual page has no section " + name.toUtf8();
    return lines;
}

QString oneText(const QStringList &lines)
{
    return lines.join(u' ').simplified();
}

// The text of the entry for an exit status in EXIT STATUS: its tag line
// ("       1      No window ...") and the lines indented under it.
QString exitStatusEntry(const QStringList &lines, int status)
{
    static const QRegularExpression tag(QStringLiteral("^ {1,8}(\\d+)(?: +(.*))?$"));
    QStringList entry;
    bool inside = false;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = tag.match(line);
        if (match.hasMatch()) {
            inside = match.captured(1) == QString::number(status);
            if (inside)
                entry.append(match.captured(2));
        } else if (inside) {
            entry.append(line);
        }
    }
    return oneText(entry);
}

QString readme() { return sourceText(QStringLiteral("README.md")); }

QString troubleshooting()
{
    return section(readme(), QStringLiteral("## Troubleshooting"), QStringLiteral("## "));
}

// The "The window does not open" list: its quoted lines, "..." standing for
// any text.
QStringList windowDoesNotOpenQuotes()
{
    const QString list = section(troubleshooting(), QStringLiteral("**The window does not open.**"),
                                 QStringLiteral("**"));
    QStringList quotes;
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    for (auto it = quoted.globalMatch(list); it.hasNext();)
        quotes.append(it.next().captured(1).simplified());
    return quotes;
}

// Whether the line is the quote, each "..." in it standing for any text.
bool quoteMatches(const QString &quote, const QString &line)
{
    QStringList parts = quote.split(QStringLiteral("..."));
    for (QString &part : parts)
        part = QRegularExpression::escape(part.trimmed());
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))));
    return pattern.match(line).hasMatch();
}

QStringList programSummaries()
{
    QStringList summaries;
    for (PpdevPort::Failure failure : PpdevPort::failures)
        summaries.append(QString::fromStdString(PpdevPort::summary(failure, false)));
    summaries.append(QString::fromStdString(PpdevPort::summary(PpdevPort::Failure::NoPort, true)));
    return summaries;
}

// The line the port reports for a fixture: one port at 0x378 whose node
// open fails with the error, or no parport driver when openErrno is 0.
QString portLine(int openErrno)
{
    QTemporaryDir tree;
    const QString proc = tree.filePath(QStringLiteral("proc"));
    if (openErrno != 0) {
        QDir().mkpath(proc + QStringLiteral("/parport0"));
        QFile base(proc + QStringLiteral("/parport0/base-addr"));
        if (!base.open(QIODevice::WriteOnly) || base.write("888\t1912\n") < 0)
            return {};
    }
    FakeSystem fake;
    fake.openErrno = openErrno;
    std::ostringstream diagnostics;
    PpdevPort::Options options;
    options.procDir = proc.toStdString();
    options.devDir = tree.filePath(QStringLiteral("dev")).toStdString();
    options.diagnostics = &diagnostics;
    options.system = fake.system();
    PpdevPort port(0x378, options);
    QString message;
    port.setListener({[&message](PpdevPort::Failure, const std::string &text, bool) {
                          message = QString::fromStdString(text);
                      },
                      {}});
    port.Out32(0x378, 1);
    return message;
}

} // namespace

class TestDocs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!troubleshooting().isEmpty(), "README.md has no Troubleshooting section");
        QVERIFY2(!windowDoesNotOpenQuotes().isEmpty(),
                 "README.md's Troubleshooting has no quoted lines under \"The window does not open.\"");
    }

    // What the notification's summary and the window's advice say, for every
    // kind of fault and for Exit's failed write.
    void faultTextsInEveryDocument_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("advice");
        for (PpdevPort::Failure failure : PpdevPort::failures) {
            const QString summary = QString::fromStdString(PpdevPort::summary(failure, false));
            QTest::newRow(qPrintable(summary))
                << summary << QString::fromStdString(PpdevPort::advice(failure, false));
        }
        const QString exitSummary =
            QString::fromStdString(PpdevPort::summary(PpdevPort::Failure::NoPort, true));
        QTest::newRow(qPrintable(exitSummary))
            << exitSummary << QString::fromStdString(PpdevPort::advice(PpdevPort::Failure::NoPort, true));
    }

    void faultTextsInEveryDocument()
    {
        QFETCH(QString, summary);
        QFETCH(QString, advice);
        QVERIFY2(column(tableRows(troubleshooting(), QStringLiteral("| Notification |")), 0).contains(summary),
                 "README.md's troubleshooting table has no row for it");

        const QList<QStringList> portTable =
            tableRows(sourceText(QStringLiteral("docs/port.md")), QStringLiteral("| Kind |"));
        const auto row = std::find_if(portTable.cbegin(), portTable.cend(),
                                      [&](const QStringList &cells) { return cells.value(1) == summary; });
        QVERIFY2(row != portTable.cend(), "docs/port.md's table of kinds has no row for it");
        QCOMPARE(row->value(2), advice);

        QByteArray problem;
        const QString diagnostics = oneText(manualSection(QStringLiteral("DIAGNOSTICS"), &problem));
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY2(diagnostics.contains(summary), "the manual page's DIAGNOSTICS does not quote it");
        QVERIFY2(diagnostics.contains(advice),
                 qPrintable("the manual page's DIAGNOSTICS does not give its advice: " + advice));
    }

    // No document quotes a summary the program does not have: one left
    // behind when a summary changed, or a kind the program lost.
    void everyQuotedSummaryIsTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("README.md") << "README.md";
        QTest::newRow("docs/port.md") << "docs/port.md";
        QTest::newRow("docs/window.md") << "docs/window.md";
        QTest::newRow("the manual page") << "";
    }

    void everyQuotedSummaryIsTheProgramsOwn()
    {
        QFETCH(QString, document);
        QString text;
        if (document.isEmpty()) {
            QByteArray problem;
            // A tag stands on a line of its own; no sentence is broken.
            text = manualSection(QStringLiteral("DIAGNOSTICS"), &problem).join(u'\n');
            QVERIFY2(problem.isEmpty(), problem.constData());
        } else {
            text = sourceText(document).simplified();
            QVERIFY2(!text.isEmpty(), qPrintable(document));
        }
        const QStringList summaries = programSummaries();
        static const QRegularExpression quoted(
            QStringLiteral("Pins not (?:set|driven low): [^.|\"`\\x{201c}\\x{201d}\\n]*[^.|\"`\\x{201c}\\x{201d}\\n ]"));
        int found = 0;
        for (auto it = quoted.globalMatch(text); it.hasNext(); ++found) {
            const QString summary = it.next().captured(0);
            QVERIFY2(summaries.contains(summary), qPrintable("it quotes \"" + summary
                                                             + "\", which the program does not say"));
        }
        QVERIFY2(found > 0, "it quotes no summary at all");
    }

    // The commands the port's lines give are the ones the documents give.
    void remediesOfThePortLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("no parport driver") << portLine(0);
        QTest::newRow("no device node") << portLine(ENOENT);
        QTest::newRow("no permission") << portLine(EACCES);
    }

    void remediesOfThePortLines()
    {
        QFETCH(QString, line);
        static const QRegularExpression command(QStringLiteral("'(sudo [^']+)'"));
        const QRegularExpressionMatch match = command.match(line);
        QVERIFY2(match.hasMatch(), qPrintable("the line gives no command: " + line));
        const QString remedy = match.captured(1);
        QVERIFY2(troubleshooting().contains(u'`' + remedy + u'`'),
                 qPrintable("README.md's troubleshooting does not give `" + remedy + "`"));
        QVERIFY2(sourceText(QStringLiteral("docs/port.md")).contains(u'`' + remedy + u'`'),
                 qPrintable("docs/port.md does not give `" + remedy + "`"));
        QByteArray problem;
        const QString diagnostics = oneText(manualSection(QStringLiteral("DIAGNOSTICS"), &problem));
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY2(diagnostics.contains(remedy),
                 qPrintable("the manual page's DIAGNOSTICS does not give " + remedy));
    }

    // The real program where no window can open: its one line is in the
    // README's list, its exit status in the manual page's EXIT STATUS.
    void refusalLines_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("no display") << QStringList{};
        // No X server listens on a path in a folder that does not exist.
        QTest::newRow("an X display nobody runs") << QStringList{"DISPLAY=/nonexistent/x:0"};
        QTest::newRow("a Wayland display nobody runs")
            << QStringList{"WAYLAND_DISPLAY=/nonexistent/wayland-0"};
        QTest::newRow("linuxfb without its frame buffer")
            << QStringList{"QT_QPA_PLATFORM=linuxfb:fb=/nonexistent/fb0"};
    }

    void refusalLines()
    {
        QFETCH(QStringList, environment);
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                 "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"})
            variables.remove(QString::fromLatin1(name));
        for (const QString &variable : environment)
            variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QProcess program;
        program.setProcessEnvironment(variables);
        program.start(QStringLiteral(PROJECT2_PROGRAM), QStringList{});
        QVERIFY2(program.waitForFinished(20000), "the program did not end");
        const QStringList lines =
            QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(lines.size() == 1, qPrintable("not one line: " + lines.join(u'|')));
        const QString line = lines.first();

        const QStringList quotes = windowDoesNotOpenQuotes();
        QVERIFY2(std::any_of(quotes.cbegin(), quotes.cend(),
                             [&](const QString &quote) { return quoteMatches(quote, line); }),
                 qPrintable("README.md's \"The window does not open\" list has no quote of \"" + line
                            + "\""));

        QByteArray problem;
        const QString entry =
            exitStatusEntry(manualSection(QStringLiteral("EXIT STATUS"), &problem), program.exitCode());
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY2(!entry.isEmpty(),
                 qPrintable(QStringLiteral("EXIT STATUS has no entry for %1").arg(program.exitCode())));
        static const QRegularExpression quotedLine(QStringLiteral("\\x{201c}([^\\x{201d}]*)\\x{201d}"));
        bool quotedThere = false;
        for (auto it = quotedLine.globalMatch(entry); it.hasNext();)
            quotedThere |= quoteMatches(it.next().captured(1), line);
        QVERIFY2(quotedThere, qPrintable(QStringLiteral("EXIT STATUS's entry for %1 quotes no line like \"")
                                             .arg(program.exitCode()) + line + "\""));
    }
};

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
