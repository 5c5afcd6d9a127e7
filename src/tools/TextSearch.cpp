#include "tools/TextSearch.h"

#include <algorithm>
#include <vector>

namespace tools {

namespace {

// Enough for any sensible replacement, and a few seconds at most for one that is not.
constexpr qint64 kMinSteps = 200'000'000;

// For each prefix of `find`, the length of its longest proper border (a prefix that is also a
// suffix): where a partial match goes on after a mismatch.
std::vector<int> Borders(QStringView find)
{
    std::vector<int> border(static_cast<size_t>(find.size()), 0);
    int k = 0;
    for (qsizetype i = 1; i < find.size(); ++i) {
        while (k > 0 && find[i] != find[k])
            k = border[static_cast<size_t>(k - 1)];
        if (find[i] == find[k])
            ++k;
        border[static_cast<size_t>(i)] = k;
    }
    return border;
}

// Each occurrence present in the text, once, from left to right.
std::optional<QString> ReplaceEachOnce(QStringView text, QStringView find, QStringView replacement,
                                       qsizetype maxLength)
{
    qsizetype count = 0;
    for (qsizetype at = FindFirst(text, find); at >= 0;
         at = text.indexOf(find, at + find.size(), Qt::CaseSensitive))
        ++count;
    const qsizetype length = text.size() + count * (replacement.size() - find.size());
    if (length > maxLength)
        return std::nullopt;
    QString result(length, Qt::Uninitialized);
    QChar* out = result.data();
    qsizetype from = 0;
    for (qsizetype at = FindFirst(text, find); at >= 0;
         at = text.indexOf(find, from, Qt::CaseSensitive)) {
        out = std::copy(text.begin() + from, text.begin() + at, out);
        out = std::copy(replacement.begin(), replacement.end(), out);
        from = at + find.size();
    }
    std::copy(text.begin() + from, text.end(), out);
    return result;
}

// A text written from its start, with room made as it grows.
class Builder {
public:
    explicit Builder(qsizetype capacity)
        : text_(std::max<qsizetype>(capacity, 16), Qt::Uninitialized)
    {
    }
    void append(QStringView part)
    {
        reserve(part.size());
        std::copy(part.begin(), part.end(), text_.data() + size_);
        size_ += part.size();
    }
    void append(QChar c)
    {
        reserve(1);
        text_.data()[size_++] = c;
    }
    void chop(qsizetype n) { size_ -= n; }
    QStringView view() const { return QStringView(text_).first(size_); }
    QString take()
    {
        text_.resize(size_);
        return std::move(text_);
    }

private:
    void reserve(qsizetype more)
    {
        if (size_ + more > text_.size())
            text_.resize(std::max(2 * text_.size(), size_ + more));
    }
    QString text_;
    qsizetype size_ = 0;
};

// The repeated replace without going back to the start after each replacement. `done` holds the
// text before the next character to look at and never holds `find`; so the first occurrence of
// the whole text is the first one to end in `done`, and it is found the moment its last
// character arrives. A replacement goes back in front of the characters still to be looked at,
// where it may form a new occurrence with the end of `done` or with what follows. `matched` is
// the longest end of `done` that begins `find`; it is shorter than `find`, so after an
// occurrence is taken away it is found again from the last length(find) - 1 characters.
// Where nothing is matched and no replacement waits, the next occurrence in the rest of the
// text is looked up directly.
std::optional<QString> ReplaceRepeating(QStringView text, QStringView find, QStringView replacement,
                                        qsizetype maxLength)
{
    const std::vector<int> border = Borders(find);
    const qsizetype m = find.size();
    const auto step = [&](int k, QChar c) {
        while (k > 0 && find[k] != c)
            k = border[static_cast<size_t>(k - 1)];
        return find[k] == c ? k + 1 : k;
    };
    Builder done(text.size());
    std::vector<QChar> waiting;  // replacement characters still to be looked at, the next one last
    qsizetype next = 0;
    qsizetype length = text.size();
    const qint64 maxSteps = std::max<qint64>(kMinSteps, 4 * static_cast<qint64>(maxLength));
    qint64 steps = 0;
    int k = 0;
    while (steps <= maxSteps) {
        if (k == 0 && waiting.empty()) {
            const qsizetype at = text.indexOf(find, next, Qt::CaseSensitive);
            const qsizetype end = at < 0 ? text.size() : at + m;
            done.append(text.sliced(next, end - next));
            steps += end - next;
            next = end;
            if (at < 0)
                return done.take();
            k = static_cast<int>(m);
        } else {
            QChar c;
            if (!waiting.empty()) {
                c = waiting.back();
                waiting.pop_back();
            } else if (next < text.size()) {
                c = text[next++];
            } else {
                return done.take();
            }
            ++steps;
            done.append(c);
            k = step(k, c);
        }
        if (k < m)
            continue;
        done.chop(m);
        length += replacement.size() - m;
        if (length > maxLength)
            return std::nullopt;
        waiting.insert(waiting.end(), replacement.rbegin(), replacement.rend());
        k = 0;
        const QStringView before = done.view();
        for (QChar c : before.last(std::min(m - 1, before.size())))
            k = step(k, c);
    }
    return std::nullopt;
}

}  // namespace

qsizetype FindFirst(QStringView text, QStringView find)
{
    if (find.isEmpty())
        return -1;
    return text.indexOf(find, 0, Qt::CaseSensitive);
}

std::optional<QString> ReplaceAll(QStringView text, QStringView find, QStringView replacement,
                                  qsizetype maxLength)
{
    if (FindFirst(text, find) < 0)
        return text.toString();
    if (replacement.contains(find, Qt::CaseSensitive))
        return ReplaceEachOnce(text, find, replacement, maxLength);
    return ReplaceRepeating(text, find, replacement, maxLength);
}

qsizetype ReplaceLimit(qsizetype length)
{
    return 10 * length + (1 << 20);
}

}  // namespace tools
