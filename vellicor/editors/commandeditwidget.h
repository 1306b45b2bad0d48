#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class CommandEditWidgetClass;
}

// The editor of connections of type "command": a local program (the target) that
// the X server starts, and the folder to start it in. No password.
class CommandEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit CommandEditWidget(QWidget *parent = nullptr);
    ~CommandEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private slots:
    void on_btnTarget_clicked();
    void on_btnStartIn_clicked();

private:
    void browsed(QLineEdit *field, const QString &chosen, bool folder);

    std::unique_ptr<Ui::CommandEditWidgetClass> m_ui;
    CommonFields m_fields;
};
