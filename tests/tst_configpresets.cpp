/*
 * Exercises the config dialog's preset feature end to end. It covers the preset combo's built-in
 * and stored entries, applying a preset to the key, value and mode fields and sending a set
 * request, and saving, overwriting and deleting custom presets kept under one settings key. It
 * also covers exporting and importing those presets as a JSON array file. Modal prompts are
 * answered through ModalDialogDriver::answerNext and ConfigDialogFixture::answer, so each answer
 * must be queued before the click that opens its dialog. Settings are isolated and cleared before
 * every test, files go into one temporary directory shared by the whole case, and
 * parseConfigPresetsFile and mergeImportedConfigPresets are also called directly, without a
 * dialog.
 */
#include "configdialogfixture.h"
#include "configpresets.h"
#include "displaytext.h"
#include "testsettings.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QTemporaryDir>

namespace {

// Settings key under which the dialog keeps its list of custom preset maps; tests write it
// directly to seed presets and read it back to check what the dialog stored.
QString presetsKey()
{
    return QStringLiteral("ConfigDialog/customPresets");
}

// Builds the stored map form of one preset, so seeded and expected settings entries have the same
// shape as the dialog's own. Fields go in untrimmed, which lets tests seed names and modes with
// blanks or unknown text.
QVariantMap stored(const QString& name, const QString& key, const QString& value, const QString& mode)
{
    return configPresetToMap({ name, key, value, mode });
}

// Collects every item label of the combo in index order, for whole-list comparisons and contains
// checks.
QStringList comboTexts(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Queues an answer for the next modal dialog, which must be the preset name prompt; the title and
// label checks fail the test if some other dialog opens instead. With accept false the prompt is
// cancelled and name is ignored.
void answerName(const QString& name, bool accept = true)
{
    ModalDialogDriver::answerNext([name, accept](QWidget* widget) {
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save preset"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Preset name:"));
        if (!accept) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(name);
        dialog->accept();
    });
}

// Queues an answer for the next file dialog and checks its title, so export and import prompts
// cannot be confused. An empty path cancels the dialog; otherwise the driver picks path as the
// chosen file.
void answerFile(const QString& path, const QString& title)
{
    ModalDialogDriver::answerNext([path, title](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        ModalDialogDriver::chooseFile(dialog, path);
    });
}

// Runs the parser on raw bytes and returns only the presets it kept; ok reports whether the data
// as a whole was accepted, which is separate from whether any element was valid, since an empty
// array gives ok with no presets.
QList<ConfigPreset> parsed(const QByteArray& data, bool* ok)
{
    QList<ConfigPreset> valid;
    *ok = parseConfigPresetsFile(data, &valid);
    return valid;
}

} // namespace

class TestConfigPresets : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Writes data to path, replacing earlier content; the file closes when it leaves scope, before
    // the dialog reads it.
    void writeFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // The answer has to be queued before the click, because the click opens the modal file dialog.
    void importFile(ConfigDialogFixture& f, const QString& path)
    {
        answerFile(path, QStringLiteral("Import custom presets"));
        f.button("importPresetsButton")->click();
    }

private slots:
    // Runs once: settings go to an isolated store instead of real user settings, and Qt's own
    // dialogs are forced so the driver can find and fill QInputDialog and QFileDialog widgets
    // rather than platform-native ones.
    void initTestCase()
    {
        useIsolatedTestSettings();
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(dir.isValid());
    }
    // Each test starts from empty settings, so presets seeded by one test cannot leak into the
    // next.
    void init() { appSettings().clear(); }
    void cleanupTestCase() { appSettings().clear(); }

    void comboHoldsBuiltInsAndUsableStoredPresets();
    void applyPreset();
    void saveOverwriteAndDelete();
    void saveRefusals();
    void storedNameWithBlanksIsTheListedPreset();
    void exportImportRoundTrip();
    void importSkipsInvalidElements();
    void badImportFiles_data();
    void badImportFiles();
    void importMerge();
    void exportRefusals();
};

// Checks the combo order: a placeholder at index 0, five built-ins, then usable stored presets. Of
// three seeded entries only ' Mine ' is listed, as item 6 with its name trimmed, its value kept as
// stored and a custom flag set; a blank key or a non-map entry drops the entry, while an unknown
// mode such as Whatever does not.
void TestConfigPresets::comboHoldsBuiltInsAndUsableStoredPresets()
{
    {
        ConfigDialogFixture f;
        QCOMPARE(comboTexts(f.child<QComboBox>("presetCombo")),
            (QStringList { QStringLiteral("Select preset…"), QStringLiteral("API: localhost:5001"),
                QStringLiteral("Gateway: localhost:8080"), QStringLiteral("Bootstrap: empty list []"),
                QStringLiteral("Discovery.MDNS.Enabled = true"),
                QStringLiteral("Discovery.MDNS.Enabled = false") }));
        // A fresh dialog selects the placeholder, so nothing is applied by default.
        QCOMPARE(f.child<QComboBox>("presetCombo")->currentIndex(), 0);
    }

    appSettings().setValue(presetsKey(),
        QVariantList { stored(QStringLiteral(" Mine "), QStringLiteral("Gateway.X"), QStringLiteral(" v "),
                           QStringLiteral("Whatever")),
            stored(QStringLiteral("No key"), QStringLiteral("  "), QStringLiteral("v"),
                QStringLiteral("String")),
            QStringLiteral("not a map") });
    ConfigDialogFixture f;
    QComboBox* combo = f.child<QComboBox>("presetCombo");
    // Placeholder, five built-ins and one usable stored preset give 7.
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->itemText(6), QStringLiteral("Custom: Mine"));
    const QVariantMap data = combo->itemData(6).toMap();
    QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));
    QCOMPARE(data.value(QStringLiteral("value")).toString(), QStringLiteral(" v "));
    QCOMPARE(data.value(QStringLiteral("custom")).toBool(), true);
    // Built-in items carry the same map shape, with custom false.
    QCOMPARE(combo->itemData(1).toMap().value(QStringLiteral("custom")).toBool(), false);
}

// Applying fills the mode and key fields from the preset and sends one set request, whose arg
// values hold key then value and whose bool flag marks Bool mode.
void TestConfigPresets::applyPreset()
{
    ConfigDialogFixture f;
    QVERIFY(f.showAndLoad());
    QComboBox* combo = f.child<QComboBox>("presetCombo");
    f.button("applyPresetButton")->click();
    // With the placeholder selected nothing is sent; the label asks for a choice.
    QCOMPARE(f.label()->text(), QStringLiteral("Select a preset first."));

    combo->setCurrentIndex(5); // Discovery.MDNS.Enabled = false
    f.button("applyPresetButton")->click();
    QVERIFY(f.waitIdle());
    QCOMPARE(f.child<QComboBox>("modeCombo")->currentText(), QStringLiteral("Bool"));
    QCOMPARE(f.child<QLineEdit>("keyEdit")->text(), QStringLiteral("Discovery.MDNS.Enabled"));
    QCOMPARE(f.setRequests().size(), 1);
    // The second arg is the value; value(1) gives an empty string if there are fewer args, which
    // fails the comparison.
    QCOMPARE(f.setRequests().first().queryValues(QStringLiteral("arg")).value(1), QStringLiteral("false"));
    QCOMPARE(f.setRequests().first().queryValue(QStringLiteral("bool")), QStringLiteral("true"));

    // A risky built-in asks first; No sends nothing.
    combo->setCurrentIndex(3); // Bootstrap: empty list []
    // Queued before the click; the fixture records the question's title, text, default button and
    // icon.
    Question question;
    ConfigDialogFixture::answer(QMessageBox::No, &question);
    f.button("applyPresetButton")->click();
    QCOMPARE(question.title, QStringLiteral("Potentially risky key"));
    // Declining still leaves the fields filled from the preset; only the request is withheld.
    QCOMPARE(f.child<QComboBox>("modeCombo")->currentText(), QStringLiteral("JSON"));
    // Gives any stray request time to arrive before counting; the count stays at 1 from the
    // earlier apply.
    QTest::qWait(20);
    QCOMPARE(f.setRequests().size(), 1);

    // A stored preset whose mode is no mode text keeps the current mode.
    appSettings().setValue(presetsKey(),
        QVariantList { stored(QStringLiteral("odd"), QStringLiteral("Gateway.Y"), QStringLiteral("[1]"),
            QStringLiteral("json")) });
    // A second fixture is needed to list the newly seeded preset, since f was built before it was
    // stored.
    ConfigDialogFixture g;
    QVERIFY(g.showAndLoad());
    g.child<QComboBox>("modeCombo")->setCurrentText(QStringLiteral("String"));
    g.child<QComboBox>("presetCombo")->setCurrentText(QStringLiteral("Custom: odd"));
    g.button("applyPresetButton")->click();
    QVERIFY(g.waitIdle());
    QCOMPARE(g.child<QComboBox>("modeCombo")->currentText(), QStringLiteral("String"));
    QCOMPARE(g.setRequests().size(), 1);
    QCOMPARE(g.setRequests().first().queryValues(QStringLiteral("arg")).value(1), QStringLiteral("[1]"));
    // Lowercase json is no mode text, so String stays, no json flag is sent, and the value goes as
    // given.
    QCOMPARE(g.setRequests().first().queryValue(QStringLiteral("json")), QString());
}

// Walks one dialog through a first and second save, a declined and an accepted overwrite, a
// case-distinct name, a built-in's name, and deletion; each step builds on the stored list left by
// the one before.
void TestConfigPresets::saveOverwriteAndDelete()
{
    ConfigDialogFixture f;
    QComboBox* combo = f.child<QComboBox>("presetCombo");
    // Key and name are stored trimmed, but the value keeps its blanks, as the stored comparison
    // below shows.
    f.setKey(QStringLiteral(" Gateway.RootRedirect "), QStringLiteral(" /ipfs/x "), QStringLiteral("String"));
    answerName(QStringLiteral("  redirect  "));
    f.button("savePresetButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Saved preset 'redirect'."));
    QCOMPARE(appSettings().value(presetsKey()).toList(),
        (QVariantList { stored(QStringLiteral("redirect"), QStringLiteral("Gateway.RootRedirect"),
            QStringLiteral(" /ipfs/x "), QStringLiteral("String")) }));
    // After saving, the combo selects the new entry.
    QCOMPARE(combo->currentText(), QStringLiteral("Custom: redirect"));

    f.setKey(QStringLiteral("Gateway.Other"), QStringLiteral("1"), QStringLiteral("JSON"));
    answerName(QStringLiteral("second"));
    f.button("savePresetButton")->click();

    // Same name, answered No: nothing changes and nothing is said.
    f.setKey(QStringLiteral("Gateway.Changed"), QStringLiteral("2"), QStringLiteral("JSON"));
    // Snapshots taken before the declined overwrite prove that it changes neither settings nor the
    // label.
    const QVariantList before = appSettings().value(presetsKey()).toList();
    const QString labelBefore = f.label()->text();
    Question question;
    // The overwrite answer is queued from inside the name prompt's handler, so it is ready for the
    // message box that follows that prompt.
    ModalDialogDriver::answerNext([&question](QWidget* widget) {
        ConfigDialogFixture::answer(QMessageBox::No, &question);
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        dialog->setTextValue(QStringLiteral("redirect"));
        dialog->accept();
    });
    f.button("savePresetButton")->click();
    QCOMPARE(question.title, QStringLiteral("Overwrite preset"));
    QCOMPARE(question.text, QStringLiteral("A preset named 'redirect' already exists. Overwrite it?"));
    QVERIFY(question.noIsDefault);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(appSettings().value(presetsKey()).toList(), before);
    QCOMPARE(f.label()->text(), labelBefore);

    // Answered Yes: replaced where it stood.
    ModalDialogDriver::answerNext([&question](QWidget* widget) {
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        dialog->setTextValue(QStringLiteral("redirect"));
        dialog->accept();
    });
    f.button("savePresetButton")->click();
    // The replaced preset keeps index 0, ahead of second, instead of moving to the end.
    QVariantList after = appSettings().value(presetsKey()).toList();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Gateway.Changed"));
    QCOMPARE(after.at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("second"));

    // Letter case makes another name.
    answerName(QStringLiteral("Redirect"));
    f.button("savePresetButton")->click();
    // Redirect and redirect are compared case-sensitively, so no overwrite question comes and the
    // list grows to 3.
    QCOMPARE(appSettings().value(presetsKey()).toList().size(), 3);

    // A built-in's name can be stored, but the built-in comes first in the combo.
    answerName(QStringLiteral("builtin-mdns-true"));
    // After saving, the selection lands on the MDNS true built-in rather than on the custom copy,
    // which is still listed.
    f.button("savePresetButton")->click();
    QCOMPARE(appSettings().value(presetsKey()).toList().size(), 4);
    QCOMPARE(combo->currentText(), QStringLiteral("Discovery.MDNS.Enabled = true"));
    QVERIFY(comboTexts(combo).contains(QStringLiteral("Custom: builtin-mdns-true")));

    // Delete: built-ins cannot go; a custom one asks first.
    f.button("deletePresetButton")->click();
    // The current item is that built-in, so delete refuses without asking.
    QCOMPARE(f.label()->text(), QStringLiteral("Select a custom preset to delete."));
    combo->setCurrentText(QStringLiteral("Custom: second"));
    ConfigDialogFixture::answer(QMessageBox::No, &question);
    f.button("deletePresetButton")->click();
    QCOMPARE(question.title, QStringLiteral("Delete preset"));
    QCOMPARE(question.text, QStringLiteral("Delete preset 'second'?"));
    QVERIFY(question.noIsDefault);
    QCOMPARE(question.icon, QMessageBox::Warning);
    // No keeps all 4 entries.
    QCOMPARE(appSettings().value(presetsKey()).toList().size(), 4);
    ConfigDialogFixture::answer(QMessageBox::Yes, &question);
    f.button("deletePresetButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Deleted preset 'second'."));
    QCOMPARE(appSettings().value(presetsKey()).toList().size(), 3);
    // After deletion the placeholder is selected.
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(!comboTexts(combo).contains(QStringLiteral("Custom: second")));
}

// Three refusals, each leaving nothing stored: a value of only blanks stops before any name
// prompt, a cancelled prompt writes no message of its own, and a blank name is rejected.
void TestConfigPresets::saveRefusals()
{
    ConfigDialogFixture f;
    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("   "), QStringLiteral("String"));
    f.button("savePresetButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Enter key and value before saving a preset."));

    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("v"), QStringLiteral("String"));
    answerName(QString(), false);
    f.button("savePresetButton")->click();
    // The label still shows the first refusal, because cancelling the name prompt does not touch
    // it.
    QCOMPARE(f.label()->text(), QStringLiteral("Enter key and value before saving a preset."));

    answerName(QStringLiteral("   "));
    f.button("savePresetButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("Preset name is required."));
    // None of the three attempts created the settings key.
    QVERIFY(!appSettings().contains(presetsKey()));
}

// A stored name with blanks around it is listed trimmed; overwriting and deleting reach it.
void TestConfigPresets::storedNameWithBlanksIsTheListedPreset()
{
    // Two stored presets, the first with blanks around its name.
    appSettings().setValue(presetsKey(),
        QVariantList { stored(QStringLiteral(" spaced "), QStringLiteral("Gateway.X"), QStringLiteral("old"),
                           QStringLiteral("String")),
            stored(QStringLiteral("other"), QStringLiteral("Gateway.Y"), QStringLiteral("v"),
                QStringLiteral("String")) });
    ConfigDialogFixture f;
    QComboBox* combo = f.child<QComboBox>("presetCombo");

    f.setKey(QStringLiteral("Gateway.X"), QStringLiteral("new"), QStringLiteral("String"));
    Question question;
    ModalDialogDriver::answerNext([&question](QWidget* widget) {
        ConfigDialogFixture::answer(QMessageBox::Yes, &question);
        auto* dialog = qobject_cast<QInputDialog*>(widget);
        dialog->setTextValue(QStringLiteral("spaced"));
        dialog->accept();
    });
    // Saving as spaced matches the stored ' spaced ' after trimming, so the overwrite question
    // appears and entry 0 is rewritten with the trimmed name.
    f.button("savePresetButton")->click();
    QCOMPARE(question.title, QStringLiteral("Overwrite preset"));
    QVariantList after = appSettings().value(presetsKey()).toList();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(0).toMap(),
        stored(QStringLiteral("spaced"), QStringLiteral("Gateway.X"), QStringLiteral("new"),
            QStringLiteral("String")));
    // Exactly one combo item has the name, and it is the selected one holding the new value.
    QCOMPARE(comboTexts(combo).count(QStringLiteral("Custom: spaced")), 1);
    QCOMPARE(combo->currentData().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("new"));

    // Second round: a tab also counts as a blank, and deleting the listed item removes that stored
    // entry while 'other' is left as it was.
    appSettings().setValue(presetsKey(),
        QVariantList { stored(QStringLiteral("\tspaced "), QStringLiteral("Gateway.X"), QStringLiteral("v"),
                           QStringLiteral("String")),
            after.at(1) });
    ConfigDialogFixture g;
    combo = g.child<QComboBox>("presetCombo");
    combo->setCurrentText(QStringLiteral("Custom: spaced"));
    ConfigDialogFixture::answer(QMessageBox::Yes, &question);
    g.button("deletePresetButton")->click();
    QCOMPARE(g.label()->text(), QStringLiteral("Deleted preset 'spaced'."));
    QCOMPARE(appSettings().value(presetsKey()).toList(), QVariantList { after.at(1) });
    QVERIFY(!comboTexts(combo).contains(QStringLiteral("Custom: spaced")));
}

// Export writes only the three usable presets, as an indented JSON array of four-key objects with
// keys in alphabetical order. Importing the file restores them exactly, and importing again
// replaces by name instead of duplicating.
void TestConfigPresets::exportImportRoundTrip()
{
    const QVariantList presets {
        stored(QStringLiteral("api"), QStringLiteral("Addresses.API"),
            QStringLiteral("/ip4/127.0.0.1/tcp/5002"), QStringLiteral("String")),
        stored(QStringLiteral("peers"), QStringLiteral("Bootstrap"), QStringLiteral(" [\"/ip4/1.2.3.4\"] "),
            QStringLiteral("JSON")),
        stored(QStringLiteral("mdns"), QStringLiteral("Discovery.MDNS.Enabled"), QStringLiteral("true"),
            QStringLiteral("Bool")),
        stored(QStringLiteral("broken"), QString(), QStringLiteral("x"), QStringLiteral("String")),
    };
    appSettings().setValue(presetsKey(), presets);
    const QString path = dir.filePath(QStringLiteral("round-trip.json"));

    {
        ConfigDialogFixture f;
        answerFile(path, QStringLiteral("Export custom presets"));
        f.button("exportPresetsButton")->click();
        // The preset with an empty key is left out of both the count and the file.
        QCOMPARE(f.label()->text(), QStringLiteral("Exported 3 preset(s)."));
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Four-space indent and sorted keys are checked byte for byte on one element.
    QVERIFY(content.contains(
        "\n    {\n        \"key\": \"Addresses.API\",\n        \"mode\": \"String\",\n        "
        "\"name\": \"api\",\n        \"value\": \"/ip4/127.0.0.1/tcp/5002\"\n    }"));
    // fromJson yields an empty document on bad JSON, so the array would be empty and the size
    // check would fail.
    const QJsonArray array = QJsonDocument::fromJson(content).array();
    QCOMPARE(array.size(), 3);
    for (const QJsonValue& element : array)
        QCOMPARE(element.toObject().keys().size(), 4);

    // Importing into an empty store gives back the same presets (the broken one is gone).
    appSettings().remove(presetsKey());
    ConfigDialogFixture f;
    importFile(f, path);
    QCOMPARE(f.label()->text(), QStringLiteral("Imported 3 preset(s)."));
    QCOMPARE(appSettings().value(presetsKey()).toList(), presets.mid(0, 3));
    // Placeholder, five built-ins and three imported presets give 9 items.
    QCOMPARE(f.child<QComboBox>("presetCombo")->count(), 9);

    // Twice: one preset per name, and the count is that of the file.
    importFile(f, path);
    QCOMPARE(f.label()->text(), QStringLiteral("Imported 3 preset(s)."));
    QCOMPARE(appSettings().value(presetsKey()).toList().size(), 3);
}

// Tests the parser alone: an element is kept only if name and key are non-empty strings and mode,
// once trimmed, is a known mode text in matching case. Extra fields are ignored, and a value given
// as a number becomes empty. Of eleven elements, a, b and e survive.
void TestConfigPresets::importSkipsInvalidElements()
{
    bool ok = false;
    const QList<ConfigPreset> valid = parsed(R"([
        {"name": " a ", "key": " K ", "value": " v ", "mode": " Bool ", "extra": 1},
        {"name": "b", "key": "K", "value": 5, "mode": "String"},
        {"name": "c", "key": "K", "mode": "string"},
        {"name": "", "key": "K", "mode": "JSON"},
        {"name": "d", "key": ["K"], "mode": "JSON"},
        {"name": 7, "key": "K", "mode": "JSON"},
        "text", 3, null, [],
        {"mode": "JSON", "key": "K2", "name": "e"}
    ])",
        &ok);
    QVERIFY(ok);
    QCOMPARE(valid.size(), 3);
    QCOMPARE(valid.at(0).name, QStringLiteral("a"));
    QCOMPARE(valid.at(0).key, QStringLiteral("K"));
    QCOMPARE(valid.at(0).value, QStringLiteral(" v "));
    QCOMPARE(valid.at(0).mode, QStringLiteral("Bool"));
    QCOMPARE(valid.at(1).value, QString()); // a number is no text
    QCOMPARE(valid.at(2).name, QStringLiteral("e"));

    // An empty array parses as ok, unlike the failing inputs below.
    QCOMPARE(parsed("[]", &ok).size(), 0);
    QVERIFY(ok);
    // Each of these fails as a whole: an object, a JSON string, truncated JSON, empty input, bytes
    // that are not JSON, and two top-level values.
    for (const QByteArray& bad : { QByteArray("{}"), QByteArray("\"[]\""), QByteArray("[1,"), QByteArray(""),
             QByteArray("\xff\xfe"), QByteArray("[] []") }) {
        parsed(bad, &ok);
        // The input is the failure message, so the failing case can be identified.
        QVERIFY2(!ok, bad.constData());
    }
}

// Pairs file content with exact error text: anything that is not a JSON array gets one message, an
// array with no valid element gets another, and a file over the size limit gets a file error.
void TestConfigPresets::badImportFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    const QString notArray = QStringLiteral("Import file must be a JSON array of presets.");
    const QString noneValid = QStringLiteral("No valid presets found in file.");
    QTest::newRow("not json") << QByteArray("name=api\nkey=Addresses.API\n") << notArray;
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << notArray;
    QTest::newRow("object") << QByteArray(R"({"name":"a","key":"K","value":"v","mode":"String"})")
                            << notArray;
    QTest::newRow("empty file") << QByteArray() << notArray;
    QTest::newRow("empty array") << QByteArray("[]") << noneValid;
    QTest::newRow("wrong types") << QByteArray(R"([{"name":1,"key":true,"value":[],"mode":{}}, [], "x"])")
                                 << noneValid;
    QTest::newRow("unknown mode") << QByteArray(R"([{"name":"a","key":"K","value":"v","mode":"Text"}])")
                                  << noneValid;
    // Grows a valid array one element at a time until it passes kMaxConfigPresetsFileSize, then
    // closes it without the trailing comma, so only its size is wrong.
    QByteArray huge = "[";
    const QByteArray element = R"({"name":"n","key":"K","value":"v","mode":"String"},)";
    while (huge.size() <= kMaxConfigPresetsFileSize)
        huge += element;
    huge += element.chopped(1) + "]";
    QTest::newRow("huge") << huge << QStringLiteral("Could not open file: the file is larger than 4 MiB");
}

// For each bad file the stored list and the combo stay as they were, the label uses the error
// style, and the status line shows the message with a Config error prefix. A good import
// afterwards shows its own result in both places.
void TestConfigPresets::badImportFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    const QVariantList presets { stored(
        QStringLiteral("keep"), QStringLiteral("Gateway.X"), QStringLiteral("v"), QStringLiteral("String")) };
    appSettings().setValue(presetsKey(), presets);
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    writeFile(path, content);

    ConfigDialogFixture f;
    importFile(f, path);
    QCOMPARE(f.label()->text(), message);
    QCOMPARE(f.label()->styleSheet(), errorTextStyle());
    QCOMPARE(f.statuses.last(), QStringLiteral("Config error: %1").arg(message));
    QCOMPARE(appSettings().value(presetsKey()).toList(), presets);
    // Placeholder, five built-ins and the kept preset give 7.
    QCOMPARE(f.child<QComboBox>("presetCombo")->count(), 7);

    // A later import that works replaces the error in the status line too.
    const QString good = dir.filePath(QStringLiteral("good.json"));
    writeFile(good, R"([{"name":"new","key":"Gateway.Y","value":"w","mode":"String"}])");
    importFile(f, good);
    QCOMPARE(f.label()->text(), QStringLiteral("Imported 1 preset(s)."));
    QCOMPARE(f.statuses.last(), QStringLiteral("Imported 1 preset(s)."));
}

// Merging is tested directly: a stored entry with a blank mode is dropped, the mode text Custom is
// kept, an imported name replaces the stored one, and among imported duplicates the last one wins.
void TestConfigPresets::importMerge()
{
    const QVariantList storedList {
        stored(QStringLiteral("one"), QStringLiteral("K1"), QStringLiteral("old"), QStringLiteral("String")),
        stored(QStringLiteral("junk"), QStringLiteral("K"), QStringLiteral("v"), QStringLiteral(" ")),
        stored(QStringLiteral("two"), QStringLiteral("K2"), QStringLiteral("v2"), QStringLiteral("Custom")),
    };
    const QList<ConfigPreset> imported {
        { QStringLiteral("three"), QStringLiteral("K3"), QStringLiteral("a"), QStringLiteral("JSON") },
        { QStringLiteral("one"), QStringLiteral("K1"), QStringLiteral("first"), QStringLiteral("Bool") },
        { QStringLiteral("one"), QStringLiteral("K1"), QStringLiteral("last"), QStringLiteral("Bool") },
    };
    const QVariantList merged = mergeImportedConfigPresets(storedList, imported);
    // one, two and three remain; the duplicate one collapses to a single entry.
    QCOMPARE(merged.size(), 3);
    // Compared through a name-to-value map, so the test does not depend on the order of merged.
    QMap<QString, QString> values;
    for (const QVariant& entry : merged)
        values.insert(entry.toMap().value(QStringLiteral("name")).toString(),
            entry.toMap().value(QStringLiteral("value")).toString());
    QCOMPARE(values.value(QStringLiteral("one")), QStringLiteral("last"));
    QCOMPARE(values.value(QStringLiteral("two")), QStringLiteral("v2"));
    QCOMPARE(values.value(QStringLiteral("three")), QStringLiteral("a"));
    QVERIFY(!values.contains(QStringLiteral("junk")));
}

// Export refuses with nothing stored, with only invalid presets, after a cancelled file dialog,
// and when the target file cannot be written.
void TestConfigPresets::exportRefusals()
{
    ConfigDialogFixture f;
    f.button("exportPresetsButton")->click();
    // No file answer is queued for this click, because nothing is stored.
    QCOMPARE(f.label()->text(), QStringLiteral("No custom presets to export."));

    appSettings().setValue(presetsKey(),
        QVariantList {
            stored(QStringLiteral("x"), QString(), QStringLiteral("v"), QStringLiteral("String")) });
    const QString path = dir.filePath(QStringLiteral("nothing.json"));
    answerFile(path, QStringLiteral("Export custom presets"));
    f.button("exportPresetsButton")->click();
    QCOMPARE(f.label()->text(), QStringLiteral("No valid custom presets to export."));
    // The only stored preset has an empty key, so no file is created.
    QVERIFY(!QFile::exists(path));

    // A cancelled dialog says nothing.
    appSettings().setValue(presetsKey(),
        QVariantList { stored(
            QStringLiteral("x"), QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("String")) });
    answerFile(QString(), QStringLiteral("Export custom presets"));
    f.button("exportPresetsButton")->click();
    // The cancelled dialog leaves the previous message in place.
    QCOMPARE(f.label()->text(), QStringLiteral("No valid custom presets to export."));

    // A file that cannot be written is reported, not announced as exported.
    const QString blocked = dir.filePath(QStringLiteral("missing-folder/presets.json"));
    ModalDialogDriver::answerNext([blocked](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // The dialog itself refuses a folder that does not exist; skip its check.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(blocked);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
    f.button("exportPresetsButton")->click();
    // Only the fixed prefix is checked, and the full label is printed if it does not match.
    QVERIFY2(
        f.label()->text().startsWith(QLatin1String("Could not write file: ")), qPrintable(f.label()->text()));
}

// Generates main, which builds the application object and runs each private slot as a test, with
// badImportFiles run once per row of badImportFiles_data.
QTEST_MAIN(TestConfigPresets)
#include "tst_configpresets.moc"
