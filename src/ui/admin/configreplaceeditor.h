#pragma once

#include <QDialog>

class QJsonObject;
class QLabel;
class QPlainTextEdit;

// The modal editor in which the user edits the whole config before it replaces the node's. It
// closes with "Replace" only on text that is a JSON object: on anything else it stays open with
// the text and says why.
class ConfigReplaceEditor : public QDialog
{
    Q_OBJECT

public:
    // ownerSize: the config window's size, from which the editor's preferred size follows.
    ConfigReplaceEditor(const QJsonObject& config, const QSize& ownerSize, QWidget* parent);

    QString text() const;

    // Puts back text the node refused, with the node's reason.
    void restoreRefusedText(const QString& text, const QString& reason);

public slots:
    void accept() override;

private:
    void showError(const QString& message);

    QPlainTextEdit* editor = nullptr;
    QLabel* errorLabel = nullptr;
};
