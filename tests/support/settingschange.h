#pragma once

#include "modaldialogdriver.h"
#include "settingsdialog.h"

#include <QTest>

#include <functional>

// Changes a main window's settings as a user does: opens its settings dialog, lets `edit` fill it,
// and accepts it.
inline void changeSettings(QObject* window, std::function<void(SettingsDialog*)> edit)
{
    ModalDialogDriver::answerNext([edit](QWidget* widget) {
        auto* dialog = qobject_cast<SettingsDialog*>(widget);
        QVERIFY(dialog);
        edit(dialog);
        dialog->accept();
    });
    QMetaObject::invokeMethod(window, "onSettingsClicked");
}
