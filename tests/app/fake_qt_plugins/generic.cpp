// A generic plugin, loaded by name through "-plugin" or QT_QPA_GENERIC_PLUGINS.
#include <QObject>

class TFakeGenericPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "generic.json")
};

#include "generic.moc"
