// Installs the build into a staging folder and checks the tree a desktop
// finds: the program, its desktop entry, AppStream metainfo, icon and manual
// page.

#include "DesktopBuild.h"
#include "RunTool.h"

#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The [Desktop Entry] group, key by key, values as written.
QMap<QString, QString> readDesktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    // An unreadable file gives an empty map, which desktopEntryKeys() then reports as a missing
    // key.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QString group;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Remembering the group keeps keys of other groups out: a Name under an action's heading
        // must not replace the program's own.
        if (line.startsWith(u'[')) {
            group = line;
            continue;
        }
        // Splits at the first '=', so "Exec=tool --a=b" gives Exec and "tool --a=b". A line
        // starting with '=' has no key and is dropped.
        const qsizetype equals = line.indexOf(u'=');
        if (group == QLatin1String("[Desktop Entry]") && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// What readMetainfo() found. A nonempty error means that the other fields may be incomplete, so it
// has to be looked at first. Entry i of releases and entry i of releaseDates belong to the same
// release.
struct Metainfo
{
    QString type;
    QString id;
    QString name;
    QString summary;
    QString launchable;
    QString launchableType;
    QStringList releases;
    QStringList releaseDates;
    QString projectLicense;
    QString metadataLicense;
    QString homepage;
    QString developer;
    bool hasDescription = false;
    bool hasContentRating = false;
    QString error;
};

// Walks the direct children of the component element once. Each branch has to consume its element
// to the end tag, by reading its text or skipping it; otherwise the next readNextStartElement()
// would step into that element instead of on to its sibling.
Metainfo readMetainfo(const QString &path)
{
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("component")) {
        info.error = QStringLiteral("no component element");
        return info;
    }
    info.type = xml.attributes().value(QLatin1String("type")).toString();
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        // Translated names and summaries go to the last branch and are skipped; otherwise a later
        // translation would overwrite the untranslated text.
        const bool translated = xml.attributes().hasAttribute(QLatin1String("xml:lang"));
        if (name == QLatin1String("id")) {
            info.id = xml.readElementText();
        } else if (name == QLatin1String("name") && !translated) {
            info.name = xml.readElementText();
        } else if (name == QLatin1String("summary") && !translated) {
            info.summary = xml.readElementText();
        } else if (name == QLatin1String("project_license")) {
            info.projectLicense = xml.readElementText();
        } else if (name == QLatin1String("metadata_license")) {
            info.metadataLicense = xml.readElementText();
        } else if (name == QLatin1String("launchable")) {
            // The attribute is read first because readElementText() moves the reader on to the end
            // tag, where the attributes are gone.
            info.launchableType = xml.attributes().value(QLatin1String("type")).toString();
            info.launchable = xml.readElementText();
        } else if (name == QLatin1String("url")
                   && xml.attributes().value(QLatin1String("type")) == QLatin1String("homepage")) {
            info.homepage = xml.readElementText();
        } else if (name == QLatin1String("developer")) {
            // This inner loop ends at the end tag of developer, which leaves the outer loop ready
            // for the next sibling.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("name")
                    && !xml.attributes().hasAttribute(QLatin1String("xml:lang")))
                    info.developer = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("releases")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("release")) {
                    // A missing attribute is appended as an empty string, so the two lists keep
                    // the same length.
                    info.releases.append(xml.attributes().value(QLatin1String("version")).toString());
                    info.releaseDates.append(xml.attributes().value(QLatin1String("date")).toString());
                }
                // Runs for a release as well as for any other child, since reading attributes does
                // not consume the element.
                xml.skipCurrentElement();
            }
        } else {
            // Just the presence of these two counts; their content is skipped. With |=, an
            // unrelated element that follows does not clear a flag already set.
            info.hasDescription |= name == QLatin1String("description");
            info.hasContentRating |= name == QLatin1String("content_rating");
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement() returns false for broken XML just as it does at the end tag, so the
    // two cases are told apart here.
    if (xml.hasError())
        info.error = xml.errorString();
    return info;
}

} // namespace

// Installs the finished build once and inspects the result. initTestCase() lets cmake copy the
// files into stage and derives the three paths that the other slots read. Besides running the
// desktop's own validators, the tests hold the files against each other: the entry must name the
// installed program and icon, and the metainfo must carry the entry's name and file name.
class TestInstallTree : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir stage;
    QString entryPath;
    QString metainfoPath;
    QString iconPath;

    // Turns a path below the install prefix into one inside the staging folder.
    QString staged(const QString &relative) const { return stage.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(stage.isValid());
        // --prefix replaces the prefix chosen at configure time, so relative destinations land in
        // the staging folder.
        const ToolRun install = runTool(DesktopBuild::cmake,
                                        {QStringLiteral("--install"), DesktopBuild::binaryDir,
                                         QStringLiteral("--prefix"), stage.path()});
        QVERIFY2(install.ok(), install.report().constData());
        entryPath = staged(QStringLiteral("share/applications/%1.desktop").arg(DesktopBuild::appId));
        metainfoPath = staged(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(DesktopBuild::appId));
        iconPath = staged(QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(DesktopBuild::appId));
    }

    void treeHoldsExactlyTheDesktopFiles()
    {
        QStringList files;
        QDirIterator it(stage.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(stage.path()).relativeFilePath(it.next()));
        // The iterator promises no order, so both lists are sorted before they are compared. The
        // comparison fails on a missing file as well as on an extra one.
        files.sort();
        QStringList expected = {QStringLiteral("bin/Project2"), QStringLiteral("share/man/man1/Project2.1"),
                                QDir(stage.path()).relativeFilePath(entryPath),
                                QDir(stage.path()).relativeFilePath(metainfoPath),
                                QDir(stage.path()).relativeFilePath(iconPath)};
        expected.sort();
        QCOMPARE(files, expected);
        QVERIFY(QFileInfo(staged(QStringLiteral("bin/Project2"))).isExecutable());
    }

    void desktopEntryValidates()
    {
        const QString validator = findTool(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate not found (Debian package desktop-file-utils)");
        const ToolRun run = runTool(validator, {entryPath});
        QVERIFY2(run.ok(), run.report().constData());
        QVERIFY2(run.out.trimmed().isEmpty(), run.out.constData()); // not even hints
    }

    void metainfoValidates()
    {
        const QString validator = findTool(QStringLiteral("appstreamcli"));
        QVERIFY2(!validator.isEmpty(), "appstreamcli not found (Debian package appstream)");
        // --no-net keeps the validator from checking links online, so the result does not depend
        // on a network.
        const ToolRun run = runTool(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                metainfoPath});
        QVERIFY2(run.ok(), run.report().constData());
    }

    void desktopEntryKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("application") << "Type" << "Application";
        QTest::newRow("title") << "Name" << "TAVELUN/LPT TEST";
        QTest::newRow("program") << "Exec" << "Project2";
        QTest::newRow("icon") << "Icon" << DesktopBuild::appId;
        QTest::newRow("window tool") << "Terminal" << "false";
        QTest::newRow("menu") << "Categories" << "Development;Electronics;";
        // Qt sets WM_CLASS to (program file name, applicationName()).
        QTest::newRow("window class") << "StartupWMClass" << "Project2";
    }

    void desktopEntryKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto keys = readDesktopEntry(entryPath);
        // Looked up first so that a missing key is reported by its name and not as an empty value.
        QVERIFY2(keys.contains(key), qPrintable(key));
        QCOMPARE(keys.value(key), expected);
    }

    void entryPointsAtInstalledFiles()
    {
        const auto keys = readDesktopEntry(entryPath);
        // Exec is used as a plain file name, which works as long as it has no arguments;
        // desktopEntryKeys() expects just "Project2".
        const QString program = staged(QStringLiteral("bin/") + keys.value(QStringLiteral("Exec")));
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        // completeBaseName() removes the last suffix alone, as an id with dots needs: "a.b.c.png"
        // gives "a.b.c", where baseName() would stop at "a".
        QCOMPARE(QFileInfo(iconPath).completeBaseName(), keys.value(QStringLiteral("Icon")));
    }

    void iconHasASizeTheThemeLists()
    {
        const QImage icon(iconPath);
        QVERIFY2(!icon.isNull(), qPrintable(iconPath));
        // .../hicolor/<size>/apps/<id>.png
        const QString size = QFileInfo(iconPath).absolutePath().section(u'/', -2, -2);
        // Counted from the end of the path, -1 is "apps" and -2 the size folder, here "48x48". The
        // picture's real size must agree with it.
        QCOMPARE(size, QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()));
        const QString theme = QStringLiteral("/usr/share/icons/hicolor/index.theme");
        QVERIFY2(QFileInfo::exists(theme),
                 "hicolor-icon-theme is not installed (tools/packages-test.txt lists it): "
                 "the theme's own size list is unknown");
        // The theme index has INI syntax, and QSettings splits its comma-separated Directories
        // value into a list.
        QSettings index(theme, QSettings::IniFormat);
        const QStringList directories = index.value(QStringLiteral("Icon Theme/Directories")).toStringList();
        QVERIFY2(directories.contains(size + QStringLiteral("/apps")), qPrintable(size));
    }

    void metainfoDescribesThisProgram()
    {
        const Metainfo info = readMetainfo(metainfoPath);
        // Shows a reading or syntax error itself, before it turns up below as an unexplained empty
        // field.
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        const auto keys = readDesktopEntry(entryPath);
        QCOMPARE(info.type, QStringLiteral("desktop-application"));
        QCOMPARE(info.id, DesktopBuild::appId);
        // Software centres show the metainfo name and menus show the entry's, so the two must not
        // drift apart.
        QCOMPARE(info.name, keys.value(QStringLiteral("Name")));
        QVERIFY(!info.summary.isEmpty());
        QVERIFY(info.hasDescription);
        QVERIFY(info.hasContentRating);
        QCOMPARE(info.launchableType, QStringLiteral("desktop-id"));
        // The launchable is the entry's file name with its .desktop suffix, without a folder.
        QCOMPARE(info.launchable, QFileInfo(entryPath).fileName());
        // Exactly one release is allowed, the current version: raising the version without
        // changing the metainfo fails here, and so does keeping an older release in the list.
        QCOMPARE(info.releases, QStringList{DesktopBuild::version});
        // value(0) gives an empty string for an empty list, and an empty string is not a valid
        // date.
        QVERIFY(QDate::fromString(info.releaseDates.value(0), Qt::ISODate).isValid());
        // The licence of LICENSE and debian/copyright, for the data too.
        QCOMPARE(info.projectLicense, QStringLiteral("MIT"));
        QCOMPARE(info.metadataLicense, QStringLiteral("MIT"));
        // AppStream 1.0 warns without a homepage and notes a missing developer.
        QVERIFY2(QUrl(info.homepage, QUrl::StrictMode).scheme() == QLatin1String("https"),
                 qPrintable(info.homepage));
        QVERIFY(!info.developer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInstallTree)
#include "tst_installtree.moc"
