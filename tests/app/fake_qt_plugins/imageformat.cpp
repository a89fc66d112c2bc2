// Claims PNG pictures, which Qt lets a plugin read in place of its own reader.
#include <QObject>

class TFakeImageFormatPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "imageformat.json")
};

#include "imageformat.moc"
