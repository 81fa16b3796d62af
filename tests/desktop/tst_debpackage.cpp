// Builds the Debian package from debian/ with dpkg-buildpackage, reads back
// its control data and file list, and holds it to Debian's checks: lintian
// and the hardening of the program.

#include "DesktopBuild.h"
#include "RunTool.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Builds the package once and then checks that single result from several sides. initTestCase
// stores the package's path, control fields and file list, and the later tests only read them, so
// they do not depend on each other's order. Most expected values are fixed here or come from
// DesktopBuild, while library package names, the architecture and the compiler flags are asked
// from the system's own tools. When the build or the parsing fails, Qt Test skips the remaining
// tests.
class TestDebPackage : public QObject
{
    Q_OBJECT

private:
    // Takes the tree that programIsHardened unpacks, and is removed together with the test object.
    QTemporaryDir dir;
    // Path printed by the build script; build.log is read from the same folder.
    QString package;
    QMap<QString, QString> control; // field -> value, continuation lines joined with '\n'
    QMap<QString, QString> files;   // path -> permissions

    // Reduces a dependency field to bare package names, dropping version limits and architecture
    // qualifiers: "libc6 (>= 2.34), a | b:any" gives libc6, a and b. Alternatives are flattened,
    // so a name counts even when it is just one of several choices.
    static QStringList dependencyNames(const QString &depends)
    {
        QStringList names;
        for (const QString &alternatives : depends.split(u',', Qt::SkipEmptyParts)) {
            for (const QString &entry : alternatives.split(u'|'))
                names.append(entry.trimmed().section(u' ', 0, 0).section(u':', 0, 0));
        }
        return names;
    }

    // The package's regular files and their permissions.
    static const QMap<QString, QString> &shippedFiles()
    {
        // QMap keeps its keys sorted, and nothingElseIsShipped relies on that when it compares key
        // lists. A file added to the package needs an entry here, or that test fails.
        static const QMap<QString, QString> shipped = {
            {QStringLiteral("./usr/bin/Project2"), QStringLiteral("-rwxr-xr-x")},
            {QStringLiteral("./usr/share/applications/%1.desktop").arg(DesktopBuild::appId),
             QStringLiteral("-rw-r--r--")},
            {QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(DesktopBuild::appId),
             QStringLiteral("-rw-r--r--")},
            {QStringLiteral("./usr/share/icons/hicolor/48x48/apps/%1.png").arg(DesktopBuild::appId),
             QStringLiteral("-rw-r--r--")},
            {QStringLiteral("./usr/share/man/man1/Project2.1.gz"), QStringLiteral("-rw-r--r--")},
            {QStringLiteral("./usr/share/doc/project2/changelog.gz"), QStringLiteral("-rw-r--r--")},
            {QStringLiteral("./usr/share/doc/project2/copyright"), QStringLiteral("-rw-r--r--")},
        };
        return shipped;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Looked up ahead of the build, so that a missing tool is reported at once and not after a
        // build that may take up to 14 minutes (840000 ms).
        const QString dpkgDeb = findTool(QStringLiteral("dpkg-deb"));
        QVERIFY2(!dpkgDeb.isEmpty(), "dpkg-deb not found");

        // A copy of the sources is built in the build folder, where
        // dpkg-buildpackage also leaves the package.
        const ToolRun build = runTool(QStringLiteral("bash"),
                                      {DesktopBuild::sourceDir + QStringLiteral("/tests/desktop/build-deb.sh"),
                                       DesktopBuild::sourceDir,
                                       DesktopBuild::binaryDir + QStringLiteral("/debian-src")},
                                      840000);
        QVERIFY2(build.ok(), build.report().constData());
        package = QString::fromUtf8(build.out.trimmed());
        QVERIFY2(QFileInfo(package).isFile(), qPrintable(package));

        const ToolRun fields = runTool(dpkgDeb, {QStringLiteral("--field"), package});
        QVERIFY2(fields.ok(), fields.report().constData());
        QString last;
        for (const QString &line : QString::fromUtf8(fields.out).split(u'\n', Qt::SkipEmptyParts)) {
            // A leading space continues the field before it. "Description: Summary" followed by "
            // Long text" is stored as "Summary\nLong text". Only that one space is dropped, so the
            // blank-line marker " ." is kept as ".".
            if (line.startsWith(u' ') && !last.isEmpty()) {
                control[last] += u'\n' + line.mid(1);
            } else {
                last = line.section(u':', 0, 0);
                // Everything after the first colon is the value, so further colons inside it
                // survive.
                control[last] = line.section(u':', 1).trimmed();
            }
        }

        const ToolRun contents = runTool(dpkgDeb, {QStringLiteral("--contents"), package});
        QVERIFY2(contents.ok(), contents.report().constData());
        for (const QString &line : QString::fromUtf8(contents.out).split(u'\n', Qt::SkipEmptyParts)) {
            // A listing line has six columns: permissions, owner/group, size, date, time and path.
            // The last one becomes the key, which holds for paths without spaces.
            const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
            if (columns.size() >= 6)
                files.insert(columns.last(), columns.first());
        }
    }

    // The package build ran the tests labelled unit, the same ones as this
    // build has, and each passed.
    void packageBuildRanTheUnitTests()
    {
        QFile log(QFileInfo(package).absolutePath() + QStringLiteral("/build.log"));
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QString text = QString::fromUtf8(log.readAll());
        // Matches ctest's result lines, such as "Test #3: name .....   Passed". The second group
        // is the first word of the result; a failed test gives "***Failed", which lands in others
        // and is printed by the check below.
        static const QRegularExpression ran(QStringLiteral("Test +#\\d+: (\\S+) \\.+ *(\\S+)"));
        QStringList passed;
        QStringList others;
        for (auto it = ran.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            (match.captured(2) == QLatin1String("Passed") ? passed : others).append(match.captured(0));
        }
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));

        // ctest is taken from beside the cmake of this build. -N lists the tests without running
        // them, and -L unit keeps those whose label matches.
        const ToolRun listed = runTool(QFileInfo(DesktopBuild::cmake).absolutePath() + QStringLiteral("/ctest"),
                                       {QStringLiteral("--test-dir"), DesktopBuild::binaryDir,
                                        QStringLiteral("-N"), QStringLiteral("-L"), QStringLiteral("unit")});
        QVERIFY2(listed.ok(), listed.report().constData());
        static const QRegularExpression test(QStringLiteral("Test +#\\d+: (\\S+)"));
        QStringList unit;
        for (auto it = test.globalMatch(QString::fromUtf8(listed.out)); it.hasNext();)
            unit.append(it.next().captured(1));
        // Without this, two empty lists would compare equal and the test would pass with nothing
        // run.
        QVERIFY2(!unit.isEmpty(), "no test of this build is labelled unit");
        QStringList names;
        for (const QString &line : passed)
            names.append(ran.match(line).captured(1));
        // Both lists are sorted because the log follows the order in which tests finished, which
        // can differ from the listing in a parallel run. A name logged twice still counts twice
        // and fails the comparison.
        names.sort();
        unit.sort();
        QCOMPARE(names, unit);
    }

    // The name is made of package, version and architecture: version 1.2 on amd64 gives
    // project2_1.2_amd64.deb.
    void fileNameFollowsDebianConvention()
    {
        const ToolRun arch = runTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QVERIFY2(arch.ok(), arch.report().constData());
        QCOMPARE(QFileInfo(package).fileName(),
                 QStringLiteral("project2_%1_%2.deb")
                     .arg(DesktopBuild::version, QString::fromUtf8(arch.out.trimmed())));
    }

    void controlFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "Package" << "project2";
        QTest::newRow("version") << "Version" << DesktopBuild::version;
        QTest::newRow("section") << "Section" << "electronics";
        QTest::newRow("priority") << "Priority" << "optional";
        // Without it a Wayland session has Qt fall back to X11 (Xwayland),
        // or nothing.
        QTest::newRow("Wayland platform plugin recommended") << "Recommends" << "qt6-wayland";
    }

    // The whole field is compared, so a second package under Recommends would need its row
    // changed. A field missing from the control data reads as an empty string and fails as a
    // mismatch.
    void controlFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(control.value(field), expected);
    }

    // Requires a name, one space and an address in angle brackets with exactly one @, and nothing
    // after the closing bracket.
    void maintainerIsAnAddress()
    {
        static const QRegularExpression address(QStringLiteral("^[^<>]+ <[^<>@\\s]+@[^<>@\\s]+>$"));
        QVERIFY2(address.match(control.value(QStringLiteral("Maintainer"))).hasMatch(),
                 qPrintable(control.value(QStringLiteral("Maintainer"))));
    }

    void descriptionHasSummaryAndLongText()
    {
        // The first line is the summary and the rest the long text, so three lines mean a summary
        // and at least two lines of text.
        const QStringList lines = control.value(QStringLiteral("Description")).split(u'\n');
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
        QVERIFY(!lines.first().isEmpty());
        QVERIFY2(lines.first().size() <= 80, qPrintable(lines.first()));
        // A blank line inside the long text is written as " ." in the control file.
        for (const QString &line : lines.mid(1))
            QVERIFY2(!line.trimmed().isEmpty(), "an empty continuation line ends the field");
        // Lines are joined with a space, so the phrase is found even when "parallel" ends one line
        // and "port" starts the next.
        QVERIFY(lines.mid(1).join(u' ').contains(QLatin1String("parallel port")));
    }

    // shlibs names the package that ships each library the program links
    // against; the name differs between releases (Debian 13's 64-bit time
    // transition renamed libqt6core6 to libqt6core6t64), so the expected
    // name is the one this system's dpkg gives for the library file.
    void dependsOnTheLibraries_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("widgets") << "libQt6Widgets.so.6";
        QTest::newRow("gui, with the X11 platform and icon reader") << "libQt6Gui.so.6";
        QTest::newRow("core") << "libQt6Core.so.6";
        QTest::newRow("C++ library") << "libstdc++.so.6";
    }

    void dependsOnTheLibraries()
    {
        QFETCH(QString, library);
        const ToolRun multiarch = runTool(QStringLiteral("dpkg-architecture"),
                                          {QStringLiteral("--query"), QStringLiteral("DEB_HOST_MULTIARCH")});
        QVERIFY2(multiarch.ok(), multiarch.report().constData());
        const QString path = QStringLiteral("/usr/lib/%1/%2")
                                 .arg(QString::fromUtf8(multiarch.out.trimmed()), library);
        // dpkg-query fails when no installed package owns the path, so the library has to come
        // from a package on this system, not from a private Qt build.
        const ToolRun owner = runTool(QStringLiteral("dpkg-query"), {QStringLiteral("--search"), path});
        QVERIFY2(owner.ok(), owner.report().constData());
        // "libqt6core6t64:amd64: /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"
        const QString dependency =
            QString::fromUtf8(owner.out).section(u'\n', 0, 0).section(u':', 0, 0).trimmed();
        QVERIFY2(!dependency.isEmpty(), owner.report().constData());
        const QStringList names = dependencyNames(control.value(QStringLiteral("Depends")));
        QVERIFY2(names.contains(dependency), qPrintable(dependency + QLatin1String(" not in ") + names.join(u',')));
    }

    void filesAreTheInstalledTreeUnderUsr_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("permissions");
        for (auto it = shippedFiles().cbegin(); it != shippedFiles().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }

    // Checks that each expected file is present with its permissions; nothingElseIsShipped covers
    // the opposite direction.
    void filesAreTheInstalledTreeUnderUsr()
    {
        QFETCH(QString, path);
        QFETCH(QString, permissions);
        // Tested ahead of the permissions so that a missing file prints the whole file list and
        // not just an empty value.
        QVERIFY2(files.contains(path), qPrintable(files.keys().join(u'\n')));
        QCOMPARE(files.value(path), permissions);
    }

    // Directories, whose permissions start with "d", are left out. Links and other special entries
    // are not, so one of them would show up as an extra path. Both sides come from sorted maps and
    // can be compared as lists.
    void nothingElseIsShipped()
    {
        QStringList regular;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!it.value().startsWith(u'd'))
                regular.append(it.key());
        }
        QCOMPARE(regular, shippedFiles().keys());
    }

    // Errors and warnings fail; the info tags that remain are printed.
    void lintianFindsNoErrorOrWarning()
    {
        const QString lintian = findTool(QStringLiteral("lintian"));
        QVERIFY2(!lintian.isEmpty(), "lintian not found (Debian package lintian)");
        const ToolRun run = runTool(lintian, {QStringLiteral("--pedantic"), QStringLiteral("--display-info"),
                                              QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                              package},
                                    600000);
        // Only a normal exit is required here, not exit code 0, so that the loop below can name
        // the offending tag. The exit code is checked last and catches a failure that printed no
        // such line.
        QVERIFY2(run.finished, run.report().constData());
        const QString out = QString::fromUtf8(run.out);
        for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
            QVERIFY2(!line.startsWith(QLatin1String("E: ")) && !line.startsWith(QLatin1String("W: ")),
                     qPrintable(line));
            qInfo("%s", qPrintable(line));
        }
        QVERIFY2(run.exitCode == 0, run.report().constData());
    }

    // Unpacks the package, works out which checks cannot apply on this system, and runs
    // hardening-check on the program with those switched off. What is left on must pass.
    void programIsHardened()
    {
        const QString check = findTool(QStringLiteral("hardening-check"));
        QVERIFY2(!check.isEmpty(), "hardening-check not found (Debian package devscripts)");
        const QString root = dir.filePath(QStringLiteral("root"));
        const ToolRun extract = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package, root});
        QVERIFY2(extract.ok(), extract.report().constData());
        // Each feature must be there when this release's build flags ask for
        // it (debian/rules sets hardening=+all) and the toolchain can give it.
        // Debian 13 asks for control-flow protection (-fcf-protection on
        // amd64), Debian 12 does not; but on both, glibc's C start files
        // (Scrt1.o, crti.o, crtn.o) carry no IBT/SHSTK property, so the linker
        // drops it from every program. Then the compile lines must still ask
        // for it. Branch protection (-mbranch-protection, BTI/PAC) exists on
        // arm64 only, though Debian 13's hardening-check looks for it on
        // every architecture.
        const ToolRun flags = runTool(QStringLiteral("env"),
                                      {QStringLiteral("DEB_BUILD_MAINT_OPTIONS=hardening=+all"),
                                       QStringLiteral("dpkg-buildflags"), QStringLiteral("--get"),
                                       QStringLiteral("CXXFLAGS")});
        QVERIFY2(flags.ok(), flags.report().constData());
        // Collects the switches that turn single checks off; an empty list means the full set is
        // applied.
        QStringList options;
        if (flags.out.contains("-fcf-protection")) {
            bool startFilesHaveIt = true;
            for (const char *startFile : {"Scrt1.o", "crti.o", "crtn.o"}) {
                const ToolRun path = runTool(QStringLiteral("c++"),
                                             {QStringLiteral("-print-file-name=") + QLatin1String(startFile)});
                QVERIFY2(path.ok(), path.report().constData());
                const ToolRun notes = runTool(QStringLiteral("readelf"),
                                              {QStringLiteral("--notes"), QString::fromLocal8Bit(path.out.trimmed())});
                QVERIFY2(notes.ok(), notes.report().constData());
                // One start file without the property clears the flag for good, as the linker
                // keeps the property only when every input object has it. A file that lists IBT
                // alone does not match either.
                startFilesHaveIt &= notes.out.contains("x86 feature: IBT, SHSTK");
            }
            if (!startFilesHaveIt) {
                options.append(QStringLiteral("--nocfprotection"));
                QFile log(QFileInfo(package).absolutePath() + QStringLiteral("/build.log"));
                // With the check on the finished program switched off, the build log is what still
                // shows that the flag was used.
                QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
                QVERIFY2(log.readAll().contains("-fcf-protection"),
                         "the release's flags ask for -fcf-protection, but the package build did not use it");
            }
        } else {
            options.append(QStringLiteral("--nocfprotection"));
        }
        const ToolRun help = runTool(check, {QStringLiteral("--help")});
        // The switch is passed only when this hardening-check knows it. Both output streams are
        // searched, so it does not matter which one carries the help text.
        const bool checksBranches = (help.out + help.err).contains("--nobranchprotection");
        if (checksBranches && !flags.out.contains("-mbranch-protection"))
            options.append(QStringLiteral("--nobranchprotection"));
        qInfo("hardening-check %s", qPrintable(options.join(u' ')));
        // + binds tighter than <<, so the joined path is appended as one last argument after the
        // switches.
        const ToolRun run = runTool(check, options << root + QStringLiteral("/usr/bin/Project2"));
        QVERIFY2(run.ok(), run.report().constData());
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDebPackage)
#include "tst_debpackage.moc"
