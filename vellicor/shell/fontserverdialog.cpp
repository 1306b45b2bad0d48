/*
 * Turns a font path entry into two edit fields and back again. setupUi connects the on_ slots by
 * name, so an edit of either field runs updateOkay, which decides whether OK can be pressed. The
 * caller sets the entry before showing the dialog and reads fontServer after an accept.
 */
#include "fontserverdialog.h"

#include "ui_fontserverdialog.h"

#include <QIntValidator>
#include <QRegularExpression>

FontServerDialog::FontServerDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::FontServerDialogClass>())
{
    m_ui->setupUi(this);
    // updateOkay dereferences the validator, so it has to exist before either field changes.
    m_portValidator = new QIntValidator(1, 65535, this);
    m_ui->editPort->setValidator(m_portValidator);
}

FontServerDialog::~FontServerDialog() = default;

void FontServerDialog::setFontServer(const QString &entry)
{
    // Greedy host: an IPv6 address keeps its colons, the port follows the last one.
    static const QRegularExpression serverPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("tcp/(.+):(.+)")));
    // "tcp/fe80::1:7100" gives the host "fe80::1" and the port "7100".
    const QRegularExpressionMatch match = serverPattern.match(entry);
    if (match.hasMatch()) {
        m_ui->editHostName->setText(match.captured(1));
        m_ui->editPort->setText(match.captured(2));
    } else {
        m_ui->editHostName->clear();
        m_ui->editPort->setText(QStringLiteral("7100"));
    }
}

QString FontServerDialog::fontServer() const
{
    return QStringLiteral("tcp/%1:%2").arg(m_ui->editHostName->text(), m_ui->editPort->text());
}

void FontServerDialog::updateOkay()
{
    // An empty host would store "tcp/:port", which names no server.
    QString port = m_ui->editPort->text();
    int position = 0;
    // An empty port or "0" is at best Intermediate, which the line edit lets stand while typing,
    // so anything but Acceptable keeps OK disabled.
    const bool portOk =
        m_portValidator->validate(port, position) == QValidator::Acceptable;
    m_ui->btnOkay->setEnabled(!m_ui->editHostName->text().trimmed().isEmpty() && portOk);
}

void FontServerDialog::on_editHostName_textChanged(const QString &)
{
    updateOkay();
}

void FontServerDialog::on_editPort_textChanged(const QString &)
{
    updateOkay();
}

void FontServerDialog::on_btnOkay_clicked()
{
    accept();
}

void FontServerDialog::on_btnCancel_clicked()
{
    reject();
}
