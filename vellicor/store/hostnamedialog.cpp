/*
 * Takes one host name or address from the user and hands the text back as typed. The static
 * functions build one pattern out of three, the constructor gives it to the edit field as
 * validator, and each text change sets OK from the validator's verdict. The on_ slots are
 * connected by name within setupUi, so their names must keep matching the widgets.
 */
#include "vellicor/store/hostnamedialog.h"

#include "ui_hostnamedialog.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

HostNameDialog::HostNameDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::HostNameDialogClass>())
{
    m_ui->setupUi(this);
    installEventFilter(this);
    connect(m_ui->btnHelp, &QPushButton::clicked, this, &HostNameDialog::helpClicked);
    // QRegularExpressionValidator anchors the pattern itself: only whole-text
    // matches are acceptable, prefixes of one stay intermediate.
    auto *validator
        = new QRegularExpressionValidator(QRegularExpression(hostAddressPattern()), this);
    m_ui->editHost->setValidator(validator);
}

// Defined here because unique_ptr needs the complete Ui class to delete it.
HostNameDialog::~HostNameDialog() = default;

QString HostNameDialog::hostName() const
{
    return m_ui->editHost->text();
}

void HostNameDialog::setHostName(const QString &name)
{
    m_ui->editHost->setText(name);
}

QString HostNameDialog::hostNamePattern()
{
    return QStringLiteral("%2(%3*%2)?(\\.%1(%3*%2)?)*\\.?")
        .arg(QStringLiteral("[a-zA-Z]"), QStringLiteral("[a-zA-Z0-9]"),
            QStringLiteral("[a-zA-Z0-9\\-]"));
}

QString HostNameDialog::ipv4Pattern()
{
    return QStringLiteral("(%2)(\\.(%1)){3}")
        .arg(QStringLiteral("[0-9]|([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5])"),
            QStringLiteral("[1-9]|([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5])"));
}

// All eight groups must be written out, without leading zeros: "0:0:0:0:0:0:0:1" passes, "::1"
// does not.
QString HostNameDialog::ipv6Pattern()
{
    // "{0,3}": PCRE2 reads "{,3}" as literal text, not as a repetition.
    return QStringLiteral("(%1|(%2%1{0,3}))(:(%1|(%2%1{0,3}))){7}")
        .arg(QStringLiteral("[0-9a-fA-F]"), QStringLiteral("[1-9a-fA-F]"));
}

QString HostNameDialog::hostAddressPattern()
{
    return QStringLiteral("(%1)|(%2)|(%3)").arg(hostNamePattern(), ipv4Pattern(), ipv6Pattern());
}

// The dialog filters its own events. F1 pressed in the edit field gets here too, since Qt passes a
// key the field ignores on to its parent.
bool HostNameDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_F1 || key == Qt::Key_Help) {
            emit helpClicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void HostNameDialog::on_btnOK_clicked()
{
    accept();
}

void HostNameDialog::on_btnCancel_clicked()
{
    reject();
}

void HostNameDialog::on_editHost_textChanged(const QString &)
{
    m_ui->btnOK->setEnabled(m_ui->editHost->hasAcceptableInput());
}
