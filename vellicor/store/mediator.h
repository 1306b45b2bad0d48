#pragma once

#include <QObject>
#include <QString>

class QDomElement;
class QDomNode;

// The common base of the two configuration stores: the signals and slots through
// which the main window and its tabs talk to a store, the configuration groups they
// carry, and the two document operations both stores share. Holds no data. GUI thread
// only. The signals are declared here once; the stores emit them.
class Mediator : public QObject
{
    Q_OBJECT

public:
    enum StateType : int {
        FontState = 0x1,
        InputState = 0x2,
        NetworkState = 0x4,
        SecurityState = 0x8,
        StartupState = 0x10,
        WindowState = 0x20,
        MiscState = 0x4000,
        AllStates = 0x7fff,
    };
    // A set of StateType flags.
    using StateTypes = int;

    explicit Mediator(QObject *parent = nullptr);

    // Puts element into parent in place of the first child of the same tag, else
    // before the first child element whose tag sorts after it. An element without
    // attributes and children is not inserted. False only for a null parent.
    virtual bool insertElement(QDomNode &parent, QDomElement &element);

    // Writes node (as a rule a whole document) through a temporary file in the target's
    // folder that then replaces path in one move, as the connection files are written
    // (serializeDocument): 3-blank indentation, CR LF line ends, UTF-8 unless the
    // document's own declaration names another encoding that carries every character.
    // False, with the target untouched, when the temporary file cannot be made or
    // moved, or when the document holds a character that XML cannot hold.
    virtual bool saveDocument(const QDomNode &node, const QString &path);

signals:
    void stateChanged(Mediator::StateTypes stateType = Mediator::AllStates);
    void dataChanged();

public slots:
    virtual void resetToDefaults(Mediator::StateTypes stateType = Mediator::AllStates);
    virtual void reset(Mediator::StateTypes stateType = Mediator::AllStates);
    virtual void saveToFile();

protected slots:
    virtual void fileChanged(const QString &path);
};
