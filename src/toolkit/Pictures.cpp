#include "toolkit/Pictures.h"

#include "carrier/Containers.h"
#include "carrier/PngFile.h"
#include "carrier/WavCarrier.h"
#include "core/Errors.h"
#include "protect/Protected.h"
#include "stego/StegoCodes.h"

#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QtEndian>

#include <QStringList>

#include <algorithm>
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
    uchar header[54] = {};
    if (file.read(reinterpret_cast<char*>(header), sizeof header) < 26)
        return false;
    const auto infoSize = field<quint32>(header, 14);
    if (header[0] != 'B' || header[1] != 'M' || (infoSize != 12 && infoSize < 40))
        return false;
    int bits = 0;
    quint32 compression = 0;
    qint64 height = 0;
    if (infoSize == 12) {  // the oldest header: 16-bit sizes, never compressed
        bmp.width = field<quint16>(header, 18);
        height = field<quint16>(header, 20);
        bits = field<quint16>(header, 24);
    } else {
        bmp.width = field<qint32>(header, 18);
        height = field<qint32>(header, 22);
        bits = field<quint16>(header, 28);
        compression = field<quint32>(header, 30);
    }
    bmp.pixelOffset = field<quint32>(header, 10);
    bmp.height = static_cast<int>(height < 0 ? -height : height);
    bmp.topDown = height < 0;
    bmp.bytesPerPixel = bits / 8;
    bmp.stride = (qint64(bmp.width) * bits + 31) / 32 * 4;
    return compression == 0 && (bits == 24 || bits == 32) && bmp.width > 0 && bmp.height > 0 &&
           bmp.pixelOffset + bmp.stride * bmp.height <= file.size();
}

// The row or column of `size` nearest to the middle of `at` in `scaled` of them.
qint64 nearest(qint64 at, qint64 scaled, qint64 size)
{
    return (2 * at + 1) * size / (2 * scaled);
}

// The size a picture of `full` is read at: its own, or `bound` with its proportions.
QSize fitted(const QSize& full, const QSize& bound)
{
    QSize target = full;
    if (bound.isValid() && (full.width() > bound.width() || full.height() > bound.height()))
        target.scale(bound, Qt::KeepAspectRatio);
    return target.expandedTo(QSize(1, 1));
}

// Takes every picture row and column nearest to the target's: only the rows the smaller
// picture needs are read.
QImage readBmpScaled(QFile& file, const BmpLayout& bmp, const QSize& target)
{
    QImage image(target, QImage::Format_RGB32);
    QByteArray row(bmp.stride, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const uchar*>(row.constData());
    for (int y = 0; y < target.height(); ++y) {
        const qint64 sourceY = nearest(y, target.height(), bmp.height);
        const qint64 fileRow = bmp.topDown ? sourceY : bmp.height - 1 - sourceY;
        if (!file.seek(bmp.pixelOffset + fileRow * bmp.stride) ||
            file.read(row.data(), bmp.stride) != bmp.stride)
            return {};
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const qint64 sourceX = nearest(x, target.width(), bmp.width);
            const uchar* pixel = bytes + sourceX * bmp.bytesPerPixel;
            line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

QRgb pixelOf(const std::uint8_t* row, qint64 x, const carrier::PngHeader& png)
{
    // The high byte of a 16-bit sample is all a screen shows.
    const int step = png.sampleBytes();
    const std::uint8_t* p = row + x * png.channels * step;
    const auto at = [p, step](int channel) { return p[channel * step]; };
    switch (png.colourType) {
    case 0:
        return qRgb(at(0), at(0), at(0));
    case 4:
        return qRgba(at(0), at(0), at(0), at(1));
    case 2:
        return qRgb(at(0), at(1), at(2));
    default:
        return qRgba(at(0), at(1), at(2), at(3));
    }
}

// Decodes the rows one after another and keeps only those nearest to the target's: a PNG of
// any size is read in the memory of one row and the picture shown.
QImage readPngRows(const carrier::PngFile& png, const QSize& bound)
{
    const carrier::PngHeader& h = png.header();
    const QSize target =
        fitted(QSize(static_cast<int>(std::min<std::uint32_t>(h.width, 1u << 30)),
                     static_cast<int>(std::min<std::uint32_t>(h.height, 1u << 30))),
               bound);
    const bool alpha = h.colourType == 4 || h.colourType == 6;
    QImage image(target, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    carrier::PngRows rows(png);
    const std::uint8_t* row = nullptr;
    for (int y = 0; y < target.height(); ++y) {
        const qint64 sourceY = nearest(y, target.height(), h.height);
        while (rows.given() <= sourceY)
            row = rows.next();
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            line[x] = pixelOf(row, nearest(x, target.width(), h.width), h);
    }
    return image;
}

// Null when the PNG is not one the program can read, with the reason in `error`; `final` when
// no other reader is to try it: one too large for memory would be too large for Qt's too.
QImage readPngScaled(const QString& path, const QSize& bound, QString* error, bool* final)
{
    try {
        return readPngRows(carrier::PngFile(path.toStdString()), bound);
    } catch (const zef::Error& e) {
        const QString reason = QString::fromStdString(e.what());
        *final = reason.contains(QStringLiteral("слишком велика для памяти"));
        if (error != nullptr)
            *error = reason;
        return {};
    }
}

// Why Qt's reader gave nothing, in the user's words rather than its English ones.
QString unreadable(const QSize& declared)
{
    if (!declared.isValid())
        return QStringLiteral("это не картинка, или файл повреждён");
    return QStringLiteral("картинку в %1 x %2 точек не удаётся прочесть: файл повреждён или "
                          "слишком велик")
        .arg(declared.width())
        .arg(declared.height());
}

// Every other picture, a JPEG among them, read by Qt's readers: scaled by the decoder where it
// can (a JPEG at an eighth of its size or less, so that a large photo previews in a few
// megabytes), otherwise whole within Qt's allocation limit. A phone's portrait photo is stored
// lying on its side with an EXIF orientation, and is turned as it is meant to be seen.
QImage readByQt(const QString& path, const QSize& bound, QString* error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    QSize upright = bound;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        upright.transpose();
    if (full.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(fitted(full, upright));
    QImage image = reader.read();
    if (image.isNull() && error != nullptr)
        *error = unreadable(full);
    return image;
}

carrier::Format formatOf(const QString& path)
{
    try {
        return carrier::SniffFile(path.toStdString());
    } catch (const zef::Error&) {
        return carrier::Format::Unknown;
    }
}

}  // namespace

QImage ReadPicture(const QString& path, const QSize& bound, QString* error)
{
    switch (formatOf(path)) {
    case carrier::Format::Bmp: {
        // Qt's BMP reader refuses pictures of more than 16384 x 16384 points, which the
        // program takes as containers: uncompressed ones are read here, row by row.
        QFile file(path);
        BmpLayout bmp;
        if (file.open(QIODevice::ReadOnly) && readBmpLayout(file, bmp)) {
            QImage image = readBmpScaled(file, bmp, fitted(QSize(bmp.width, bmp.height), bound));
            if (!image.isNull())
                return image;
        }
        break;
    }
    case carrier::Format::Png: {
        bool final = false;
        if (QImage image = readPngScaled(path, bound, error, &final); !image.isNull() || final)
            return image;
        break;  // a palette picture, or one Qt reads more leniently
    }
    case carrier::Format::Wav:
        if (error != nullptr)
            *error = QStringLiteral("это звук, а не картинка");
        return {};
    default:
        break;
    }
    return readByQt(path, bound, error);
}

PicturePreview::PicturePreview(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
}

void PicturePreview::showFile(const QString& path)
{
    const quint64 request = ++request_;
    setPixmap(QPixmap());
    setText(QStringLiteral("Чтение…"));
    // Read no larger than shown: a huge picture previews in little memory.
    const QSize shown = size() * devicePixelRatio();
    QPointer<PicturePreview> self(this);
    QThreadPool::globalInstance()->start([self, request, path, shown] {
        QString text = SoundSummary(path);
        QImage picture;
        if (text.isEmpty()) {
            QString reason;
            picture = ReadPicture(path, shown, &reason);
            if (picture.isNull())
                text = reason;
        }
        // Queued to the label's thread; dropped if the label is gone by then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, request, picture, text] {
                if (self)
                    self->showRead(request, picture, text);
            },
            Qt::QueuedConnection);
    });
}

void PicturePreview::showRead(quint64 request, const QImage& picture, const QString& text)
{
    if (request != request_)
        return;
    const QSize shown = size() * devicePixelRatio();
    if (picture.isNull()) {
        setText(text);
        return;
    }
    setPixmap(
        QPixmap::fromImage(picture).scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString SoundSummary(const QString& path)
{
    if (formatOf(path) != carrier::Format::Wav)
        return {};
    try {
        carrier::WavCarrier sound(path.toStdString());
        const carrier::WavFormat& f = sound.format();
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        const auto seconds = static_cast<qint64>(f.seconds() + 0.5);
        const QString duration = QStringLiteral("%1:%2:%3")
                                     .arg(seconds / 3600)
                                     .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        QStringList lines{
            QStringLiteral("Звук WAV"),
            QStringLiteral("Длительность: ") + duration,
            QStringLiteral("Каналы: ") + QString::number(f.channels),
            QStringLiteral("Частота: ") + russian.toString(f.rate) + QStringLiteral(" Гц"),
            QStringLiteral("Разрядность: ") + QString::number(f.validBits) + QStringLiteral(" бит"),
        };
        // A sound carries the protected format only: its capacities are the ones that matter.
        const std::array<std::int64_t, 3> room = protect::Capacities(sound);
        for (int i = 0; i < 3; ++i)
            lines << QStringLiteral("Вместимость (%1): %2 байт")
                         .arg(QString::fromStdString(stego::LevelText("emh"[i])),
                              russian.toString(std::max<qint64>(room[i], 0)));
        return lines.join(QLatin1Char('\n'));
    } catch (const zef::Error& e) {
        return QString::fromStdString(e.what());
    }
}

}  // namespace zefui
