// The plugin Qt finds in its imageformats folder: it answers for img files,
// by name or, when the name says nothing, by their first bytes, and writes
// them when asked for img by name.
#pragma once

#include <QImageIOPlugin>

class img_plugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "img.json")

  public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device,
                            const QByteArray &format = QByteArray()) const override;
};
