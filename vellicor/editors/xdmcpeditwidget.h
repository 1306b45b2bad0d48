#pragma once

#include "commonfields.h"
#include "editwidget.h"

#include <memory>

namespace Ui
{
class XdmcpEditWidgetClass;
}

// The editor of connections of type "xdmcp": the XDMCP mode, the hosts to ask (typed
// with ";" between them, or edited in list dialogs that stay open beside the editor),
// the monitor and the launch options. Switching the mode keeps only the hosts the
// new mode uses; a save with more hosts than the mode uses is refused. The window
// mode is the wizard's and is not touched here.
class XdmcpEditWidget final : public EditWidget
{
    Q_OBJECT

public:
    explicit XdmcpEditWidget(QWidget *parent = nullptr);
    ~XdmcpEditWidget() override;

    void setSession(
        QAbstractItemModel *model, RefPtr<SessionNode> node, const QModelIndex &index) override;
    QString typeName() const override;
    bool validateData() override;
    bool saveData() override;

public slots:
    void clearData() override;

private slots:
    void on_cboXdmcpMode_currentIndexChanged(int index);
    void on_btnHosts_clicked();
    void listEditorFinished(int result);

private:
    int mode() const;
    void showHosts(const QStringList &hosts);

    std::unique_ptr<Ui::XdmcpEditWidgetClass> m_ui;
    CommonFields m_fields;
};
