/*
 * Checks a JSON settings store against real files in a temporary folder: typed and lenient reads,
 * writes that reach the disk at once, and the choice of the standard path. The tests put contents
 * in place behind the store's back, act through SettingsStore, and then parse the file on their
 * own to see what was really saved. Stores opened on the same path share their values, so a test
 * that needs a fresh start has to use another path.
 */
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvint;

namespace {

struct SettingsStoreTest : ::testing::Test {
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared before it. The corvint folder doesn't exist yet,
    // which leaves a test free to start without folder or file.
    QString path = dir.filePath(QStringLiteral("corvint/settings.json"));

    // Writes past the store, as a user's editor would. The data is flushed when the local QFile
    // closes on return, so a store opened afterwards sees all of it. A failed assertion only
    // leaves this helper, not the test that called it.
    void write(const QByteArray &contents)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("corvint")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    QByteArray read(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Restores an environment variable when the test ends.
struct EnvGuard {
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char *name;
    std::optional<std::string> saved;
    explicit EnvGuard(const char *name) : name(name)
    {
        // The value is copied because a later setenv may invalidate what getenv returned.
        if (const char *v = std::getenv(name))
            saved = v;
    }
    ~EnvGuard()
    {
        // A variable that was unset is removed again, since an empty value isn't the same as none.
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
};

} // namespace

TEST_F(SettingsStoreTest, readsStoredValuesWithTheirJsonTypes)
{
    write(R"({"flag": true, "text": "yes", "number": 2, "list": ["b", "a"], "mixed": ["a", 1],
              "object": {"k": 1}})");
    SettingsStore store(path);
    ASSERT_TRUE(store.isReadable());

    // An empty optional never equals true, so one comparison checks both that the value is there
    // and what it is.
    EXPECT_EQ(store.strictBool("flag"), true);
    EXPECT_EQ(store.strictBool("text"), std::nullopt) << "a text is no Boolean to the strict read";
    EXPECT_EQ(store.strictBool("number"), std::nullopt);
    EXPECT_EQ(store.strictBool("absent"), std::nullopt);

    EXPECT_EQ(store.string("text"), QStringLiteral("yes"));
    EXPECT_EQ(store.string("number"), std::nullopt);
    EXPECT_EQ(store.string("flag"), std::nullopt);

    EXPECT_EQ(store.stringList("list"), (QStringList{"b", "a"}));
    EXPECT_EQ(store.stringList("mixed"), std::nullopt) << "one element that is no text spoils the list";
    EXPECT_EQ(store.stringList("text"), std::nullopt);
    EXPECT_EQ(store.stringList("absent"), std::nullopt);

    EXPECT_FALSE(store.object("absent").has_value());
    // Despite its name, object also hands out values that are no JSON objects, here a number.
    EXPECT_EQ(store.object("number")->toDouble(), 2.0);
}

TEST_F(SettingsStoreTest, lenientBooleanReadTakesNumbersAndTexts)
{
    write(R"({"t": true, "f": false, "one": 1, "zero": 0, "half": 0.5, "yes": "yes", "YES": "YES", "no": "no",
              "true": "true", "padded": "  +007", "zeros": "000", "empty": "", "list": [true], "map": {"a": true}})");
    SettingsStore store(path);
    // The texts pin down the lenient rule: "  +007" is true in spite of its blanks, sign and
    // zeros, while "000" and the empty text are false. A list or a map is false even when it holds
    // true, and so is an absent key.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"t", true},      {"f", false},     {"one", true},   {"zero", false}, {"half", true},
        {"yes", true},    {"YES", true},    {"no", false},   {"true", true},  {"padded", true},
        {"zeros", false}, {"empty", false}, {"list", false}, {"map", false},  {"absent", false},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(store.boolValue(key), expected) << key;
}

TEST_F(SettingsStoreTest, writesAtOnceKeepingOtherKeysAndTypes)
{
    write(R"({"keep": "me"})");
    {
        SettingsStore store(path);
        store.set("flag", true);
        store.set("list", QStringList{"x", "y"});
        store.set("speed", QStringLiteral("high"));
        // No destruction yet: the file must already hold the values.
        const QJsonObject json = QJsonDocument::fromJson(read(path)).object();
        EXPECT_EQ(json.value("keep").toString(), "me");
        EXPECT_TRUE(json.value("flag").isBool());
        EXPECT_TRUE(json.value("flag").toBool());
        ASSERT_TRUE(json.value("list").isArray());
        EXPECT_EQ(json.value("list").toArray().at(1).toString(), "y");
        EXPECT_EQ(json.value("speed").toString(), "high");
    }
    // The block above has ended the first store, so these values don't come from a store that is
    // still open.
    SettingsStore again(path);
    EXPECT_EQ(again.strictBool("flag"), true);
    EXPECT_EQ(again.stringList("list"), (QStringList{"x", "y"}));
}

TEST_F(SettingsStoreTest, missingFileReadsEmptyAndFirstWriteMakesFolderAndFile)
{
    SettingsStore store(path);
    // A missing file counts as readable, unlike a damaged one: there is nothing that a write could
    // destroy.
    EXPECT_TRUE(store.isReadable());
    EXPECT_FALSE(store.object("anything").has_value());
    store.set("menuBar", false);
    // An absent key would give an undefined value, which doesn't equal false. Calling toBool would
    // return false for both and hide a lost write.
    EXPECT_EQ(QJsonDocument::fromJson(read(path)).object().value("menuBar"), QJsonValue(false));
}

TEST_F(SettingsStoreTest, unreadableFileReadsEmptyAndIsKeptBeforeItIsReplaced)
{
    int n = 0;
    // The first text is cut short; the second is valid JSON, but its top level is a list and so
    // has no keys. Both must count as unreadable.
    for (const QByteArray &bad : {QByteArray(R"({"hotkey": tru)"), QByteArray(R"(["not", "an", "object"])")}) {
        SCOPED_TRACE(bad.constData());
        // A path of its own each time: the stores of one file share its values.
        path = dir.filePath(QStringLiteral("corvint/bad%1.json").arg(++n));
        write(bad);
        SettingsStore store(path);
        EXPECT_FALSE(store.isReadable());
        EXPECT_FALSE(store.object("hotkey").has_value());

        store.set("speed", QStringLiteral("low"));
        // After the set, the old bytes lie under the name with the added suffix, and the plain
        // name holds a new, valid file.
        EXPECT_EQ(read(path + ".unreadable"), bad) << "the user's file is kept";
        EXPECT_EQ(QJsonDocument::fromJson(read(path)).object().value("speed").toString(), "low");
    }
}

TEST(SettingsStorePath, followsXdgConfigHomeElseHomeConfig)
{
    // The guards must stand before the first setenv, or they would save the test's values instead
    // of the real ones.
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    setenv("HOME", "/home/someone", 1);

    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(SettingsStore::standardPath("app"), "/tmp/cfg/corvint/app.json");
    // A relative folder would change with the working directory, so it is passed over. Relative,
    // empty and unset all lead to the same path under HOME.
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(SettingsStore::standardPath("app"), "/home/someone/.config/corvint/app.json");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(SettingsStore::standardPath("app"), "/home/someone/.config/corvint/app.json");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::standardPath("app"), "/home/someone/.config/corvint/app.json");
}

TEST_F(SettingsStoreTest, aFileKeptElsewhereBehindALinkIsWrittenWhereItIsKept)
{
    // The link needs its folder to exist, and the store hasn't been opened yet to make one.
    QDir().mkpath(dir.filePath(QStringLiteral("corvint")));
    const QString kept = dir.filePath(QStringLiteral("dotfiles.json"));
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"keep": "me"})");
    }
    ASSERT_TRUE(QFile::link(kept, path));
    SettingsStore store(path);
    EXPECT_EQ(store.string("keep"), QStringLiteral("me"));
    store.set("speed", QStringLiteral("low"));
    // Replacing the file at this path would have turned the link into a regular file and left the
    // kept file with its old contents.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    const QJsonObject json = QJsonDocument::fromJson(read(kept)).object();
    EXPECT_EQ(json.value("keep").toString(), "me");
    EXPECT_EQ(json.value("speed").toString(), "low");
}

TEST_F(SettingsStoreTest, storesOfOneFileShareItsValuesAndTakeInChangesMadeByHand)
{
    // Both stores are open before the first write, so the second can't have picked up the value
    // while being constructed.
    SettingsStore first(path);
    SettingsStore second(path);
    first.set("speed", QStringLiteral("low"));
    EXPECT_EQ(second.string("speed"), QStringLiteral("low"));
    second.set("menuBar", false);
    EXPECT_EQ(first.strictBool("menuBar"), false);

    // A hand edit between two writes: the next write keeps it.
    write(R"({"speed": "high", "heatMap": true})");
    // Only menuBar is changed on top of what the file now holds. Writing back the values
    // remembered from before would turn speed to "low" again and lose heatMap.
    first.set("menuBar", true);
    const QJsonObject json = QJsonDocument::fromJson(read(path)).object();
    EXPECT_EQ(json.value("speed").toString(), "high");
    EXPECT_TRUE(json.value("heatMap").toBool());
    EXPECT_TRUE(json.value("menuBar").toBool());
}
