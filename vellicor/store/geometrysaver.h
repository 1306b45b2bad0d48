#pragma once

#include <QObject>
#include <QString>

class QWidget;
class UserOptionsMediator;

// Puts a window back where it was: an event filter that the window installs on itself
// (with itself as parent). On Show it applies the rectangle stored under the window's
// name in the user options, when that still touches the desktop; on Hide it stores the
// window's client geometry. The options store is not owned and must outlive the window.
class GeometrySaver final : public QObject
{
    Q_OBJECT

public:
    GeometrySaver(UserOptionsMediator *options, const QString &name, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    void restoreGeometry(QWidget *widget);
    void storeGeometry(QWidget *widget);

private:
    UserOptionsMediator *m_options;
    QString m_name;
};
