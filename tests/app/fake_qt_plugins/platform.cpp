// The platform "tessalyfake", which the test asks for first; Qt finds that it is no platform plugin only
// after loading it, and goes on to the next platform named.
#include <QObject>

class TFakePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "platform.json")
};

#include "platform.moc"
