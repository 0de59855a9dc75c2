// A device that cannot go back, as a pipe or a socket, holding given bytes.
#pragma once

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <string>

class sequential_device : public QIODevice {
  public:
    explicit sequential_device(const std::string &bytes) : data(bytes) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return qint64(data.size() - at) + QIODevice::bytesAvailable();
    }

  protected:
    qint64 readData(char *out, qint64 size) override {
        size_t n = std::min(size_t(size), data.size() - at);
        memcpy(out, data.data() + at, n);
        at += n;
        return qint64(n);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    std::string data;
    size_t at = 0;
};
