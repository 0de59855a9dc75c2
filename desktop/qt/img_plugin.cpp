#include "img_plugin.hpp"

#include "img_handler.hpp"

QImageIOPlugin::Capabilities img_plugin::capabilities(QIODevice *device,
                                                      const QByteArray &format) const {
    if (format == "img") return CanRead | CanWrite;
    // Another format's name is not ours to claim; no name at all means Qt
    // asks every plugin whether the content is theirs. A file is written as
    // img only when it is named so.
    if (!format.isEmpty() || !device || !device->isReadable()) return {};
    return img_can_read(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler *img_plugin::create(QIODevice *device, const QByteArray &format) const {
    auto *handler = new img_handler;
    handler->setDevice(device);
    // Qt names the format it asks about by the file's suffix, ".dat" as
    // well; what the handler reads is img whatever the name.
    (void)format;
    handler->setFormat("img");
    return handler;
}
