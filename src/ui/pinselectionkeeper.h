#pragma once

#include <QBitArray>
#include <QObject>
#include <QPointer>

class PinFilterProxyModel;
class PinModel;
class QAbstractItemView;

// Keeps a reload from dropping what the person chose: the pins selected (and the current one)
// before the model takes a new list are selected (and current) again afterwards when the new list
// still holds them. Pins are followed by where they stood in the list the new one replaced, so a
// selection of a million rows costs two passes over the rows, no lookup by CID.
class PinSelectionKeeper : public QObject
{
    Q_OBJECT

public:
    // The proxy must already take its rows from the model, so that it has its new rows when the
    // selection is put back.
    PinSelectionKeeper(QAbstractItemView* view, PinFilterProxyModel* proxy, PinModel* model);

private:
    void remember();
    void restore();
    int sourceRowOf(int proxyRow, bool identity) const;

    QPointer<QAbstractItemView> view;
    PinFilterProxyModel* proxy;
    PinModel* model;
    QBitArray selectedPins; // by index into the pins of the list being replaced
    int currentPin = -1;
    int currentColumn = 0;
};
