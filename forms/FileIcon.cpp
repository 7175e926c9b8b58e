/*
 * Serves an icon's list of sizes from memory and makes a real QIcon of the files on first need.
 * The size list, key and null test answer without it. The other picture calls go through Read,
 * which makes it once and hands the same one back from then on.
 */
#include "forms/FileIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <optional>

namespace corbelle {

namespace {

class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(QList<std::pair<QSize, QString>> files) : m_files(std::move(files)) {}

    // A copy made after the first read takes along the icon already made.
    QIconEngine* clone() const override { return new FileIconEngine(*this); }
    QString key() const override { return QStringLiteral("CorbelleFileIcon"); }
    bool isNull() override { return m_files.isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        // addFile below registers each file for Normal and Off, so other modes and states list no
        // sizes.
        if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
        for (const auto& file : m_files) sizes << file.first;
        return sizes;
    }
    // Asking for the fitting size already makes the inner icon, unlike availableSizes.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Read().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Read().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return Read().pixmap(size, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Read().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

private:
    FileIconEngine(const FileIconEngine& other) = default;

    // Qt's own icon of the files, read on the first call.
    QIcon& Read()
    {
        if (!m_read) {
            m_read.emplace();
            for (const auto& [size, path] : m_files) m_read->addFile(path, size);
        }
        return *m_read;
    }

    QList<std::pair<QSize, QString>> m_files;
    std::optional<QIcon> m_read;
};

}  // namespace

QIcon IconOfFiles(const QList<std::pair<QSize, QString>>& files)
{
    // QIcon takes ownership of the engine.
    return QIcon(new FileIconEngine(files));
}

}  // namespace corbelle
