#pragma once

#include <QValidator>

// Accepts decimal port numbers from bottom to top. Unlike QIntValidator in Qt 6,
// which passes "65536" as Intermediate, any text above top is refused while it is
// typed; a number below bottom (such as 0) stays Intermediate, so that
// hasAcceptableInput() tells a usable port.
class PortValidator final : public QValidator
{
    Q_OBJECT

public:
    PortValidator(int bottom, int top, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

private:
    int m_bottom;
    int m_top;
};
