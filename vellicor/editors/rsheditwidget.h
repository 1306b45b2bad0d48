#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class RshEditWidgetClass;
}

// The editor of connections of type "rsh": a command started on a host with rsh,
// as a login of the user's choice. No password.
class RshEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit RshEditWidget(QWidget *parent = nullptr);
    ~RshEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private:
    std::unique_ptr<Ui::RshEditWidgetClass> m_ui;
    CommonFields m_fields;
};
