#pragma once

#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>

namespace zefui {

// Reads the picture at `path` no larger than `bound`, its proportions kept; a smaller picture
// comes at its own size. Every picture the program takes as a container is read row by row into
// that size, however large it is (a 25000 x 25000 BMP holds 1.9 GB): an uncompressed BMP by
// seeking to the rows it needs, a PNG by decoding its rows one at a time, a JPEG by Qt's decoder
// at a reduced scale and turned upright by its EXIF orientation. Other formats are read by Qt
// too, scaled by the decoder where it can. Returns a null image when the file cannot be read as
// a picture (a sound, for one), with the reason, in Russian, in `error`.
QImage ReadPicture(const QString& path, const QSize& bound, QString* error = nullptr);

// What a WAV container holds, in lines for a preview: duration, channels, rate and sample size;
// the reason when it cannot carry. Empty when `path` is not a WAV.
QString SoundSummary(const QString& path);

// The preview beside a picture-open dialog's list: what the file under the cursor holds, a
// picture scaled to the label or a sound's summary, read on a worker thread so that the dialog
// keeps painting and answering while a large picture decodes. A file chosen meanwhile takes the
// place of the one being read; what that read gives is dropped. A picture the program cannot
// read shows why.
class PicturePreview : public QLabel {
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    void showFile(const QString& path);

private:
    void showRead(quint64 request, const QImage& picture, const QString& text);
    quint64 request_ = 0;
};

}  // namespace zefui
