#include "toolkit/Pictures.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace zefui {

namespace {

// The fields of an uncompressed 24- or 32-bit BMP that a row-by-row read needs.
struct BmpLayout {
    qint64 pixelOffset = 0;
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 0;
    qint64 stride = 0;
};

template <typename T> T field(const uchar* header, int offset)
{
    return qFromLittleEndian<T>(header + offset);
}

bool readBmpLayout(QFile& file, BmpLayout& bmp)
{
    uchar header[54];
    if (file.read(reinterpret_cast<char*>(header), sizeof header) != qint64(sizeof header))
        return false;
    if (header[0] != 'B' || header[1] != 'M' || field<quint32>(header, 14) < 40)
        return false;
    const auto bits = field<quint16>(header, 28);
    const auto compression = field<quint32>(header, 30);
    const auto height = field<qint32>(header, 22);
    bmp.pixelOffset = field<quint32>(header, 10);
    bmp.width = field<qint32>(header, 18);
    bmp.height = height < 0 ? -height : height;
    bmp.topDown = height < 0;
    bmp.bytesPerPixel = bits / 8;
    bmp.stride = (qint64(bmp.width) * bits + 31) / 32 * 4;
    return compression == 0 && (bits == 24 || bits == 32) && bmp.width > 0 && bmp.height > 0 &&
           bmp.pixelOffset + bmp.stride * bmp.height <= file.size();
}

// Takes every picture row and column nearest to the target's: only the rows the smaller
// picture needs are read.
QImage readBmpScaled(const QString& path, const QSize& target)
{
    QFile file(path);
    BmpLayout bmp;
    if (!file.open(QIODevice::ReadOnly) || !readBmpLayout(file, bmp))
        return {};
    QImage image(target, QImage::Format_RGB32);
    QByteArray row(bmp.stride, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const uchar*>(row.constData());
    for (int y = 0; y < target.height(); ++y) {
        const qint64 sourceY = (2 * qint64(y) + 1) * bmp.height / (2 * target.height());
        const qint64 fileRow = bmp.topDown ? sourceY : bmp.height - 1 - sourceY;
        if (!file.seek(bmp.pixelOffset + fileRow * bmp.stride) ||
            file.read(row.data(), bmp.stride) != bmp.stride)
            return {};
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const qint64 sourceX = (2 * qint64(x) + 1) * bmp.width / (2 * target.width());
            const uchar* pixel = bytes + sourceX * bmp.bytesPerPixel;
            line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

// Reads the whole picture past the reader's allocation limit, then scales it down: the last
// resort for a large picture that can be read scaled neither from its BMP rows nor by its
// decoder (some decoders that take a scaled size still decode the whole picture first).
QImage readWholeScaled(const QString& path, const QSize& target, QString* error)
{
    QImageReader reader(path);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(limit);
    if (image.isNull() && error != nullptr)
        *error = reader.errorString();
    if (image.isNull() || image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage ReadPicture(const QString& path, const QSize& bound, QString* error)
{
    QImageReader reader(path);
    const QSize full = reader.size();
    QSize target = full;
    if (full.isValid() && bound.isValid() &&
        (full.width() > bound.width() || full.height() > bound.height()))
        target.scale(bound, Qt::KeepAspectRatio);
    target = target.expandedTo(QSize(1, 1));

    if (!full.isValid() || target == full) {
        QImage image = reader.read();
        if (image.isNull() && error != nullptr)
            *error = reader.errorString();
        return image;
    }
    if (reader.format() == "bmp") {
        if (QImage image = readBmpScaled(path, target); !image.isNull())
            return image;
    }
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(target);
        if (QImage image = reader.read(); !image.isNull())
            return image;
    }
    return readWholeScaled(path, target, error);
}

}  // namespace zefui
