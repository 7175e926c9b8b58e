// The edit session's pair: reading the layout, opening a pair, saving it.
#include "core/EditSession.h"
#include "core/Layout.h"

namespace corbelle {

// Drops the open pair as well as the undo steps, since both describe the document being replaced.
void EditSession::SetDocument(Document doc)
{
    m_doc = std::move(doc);
    m_history.Clear(true);
    ClosePair();
}

bool EditSession::ReadLayout(const LayoutPlaces& places, Messages& messages)
{
    // Stored before the read, so LayoutPath names the file tried even when the reading fails or
    // throws.
    m_layoutPath = FindLayout(places);
    // The session takes the layout whether or not it was read whole.
    Document doc;
    bool read = false;
    try {
        read = LoadLayout(doc, m_layoutPath, messages, LayoutsLookedAt(places));
    } catch (...) {
        // LoadLayout fills `doc` as it goes, so the tables read before the exception are kept, and
        // the caller still gets the error.
        SetDocument(std::move(doc));
        throw;
    }
    SetDocument(std::move(doc));
    return read;
}

bool EditSession::ReplaceLayout(Document layout, const std::filesystem::path& layoutPath,
                                Messages& messages)
{
    PairStamp stamp;
    if (HasPair()) {
        ReadOptions options;
        options.files = m_files;
        options.stamp = &stamp;
        // The pair is read into `layout` and its state into a local stamp. No member has been
        // touched yet, so returning here leaves the session as it was.
        if (!LoadSavePair(layout, m_dataPath, m_indexPath, messages, options)) return false;
    }
    m_doc = std::move(layout);
    m_history.Clear(true);
    m_layoutPath = layoutPath;
    if (HasPair()) {
        m_stamp = std::move(stamp);
        // Must follow the move into m_doc: tracking restarts from the new document, which matches
        // the files just read.
        m_changed.Reset(m_doc);
    }
    return true;
}

bool EditSession::ReadPair(const std::filesystem::path& dataPath,
                           const std::filesystem::path& indexPath, Messages& messages,
                           const ReadOptions& options)
{
    ReadOptions withFiles = options;
    // A file layer given by the caller wins over the session's own.
    if (!withFiles.files) withFiles.files = m_files;
    if (!LoadSavePair(m_doc, dataPath, indexPath, messages, withFiles)) return false;
    m_history.Clear(true);
    // Not the pair opened: nothing to copy from at the next save.
    m_changed.Forget();
    return true;
}

bool EditSession::OpenPair(const std::filesystem::path& dataPath,
                           const std::filesystem::path& indexPath, Messages& messages,
                           const PairLock* lock)
{
    ReadOptions options;
    options.lock = lock;
    PairStamp stamp;
    options.stamp = &stamp;
    // ReadPair clears the history and forgets the tracked changes, so the paths, the stamp and the
    // Reset come after it and only on success.
    if (!ReadPair(dataPath, indexPath, messages, options)) return false;
    m_dataPath = dataPath;
    m_indexPath = indexPath;
    m_stamp = std::move(stamp);
    m_changed.Reset(m_doc);
    return true;
}

void EditSession::ClosePair()
{
    m_dataPath.clear();
    m_indexPath.clear();
    m_stamp = PairStamp();
    m_changed.Forget();
}

SaveOutcome EditSession::Save(const SaveRequest& request)
{
    SaveOptions options;
    options.files = m_files;
    options.lock = request.lock;
    // Without an open pair there is no earlier state to compare the targets with and no tracked
    // changes to offer.
    options.readAs = HasPair() ? &m_stamp : nullptr;
    options.changed = HasPair() ? &m_changed : nullptr;
    options.overwriteChanged = request.overwriteChanged;
    // When this throws, nothing below runs: the paths, the stamp, the tracked changes and the
    // saved position still describe the last good state.
    SaveOutcome outcome = WriteSavePair(m_doc, request.dataPath, request.indexPath, options);
    m_dataPath = request.dataPath;
    m_indexPath = request.indexPath;
    m_stamp = outcome.written;
    m_changed.Reset(m_doc);
    MarkSaved();
    return outcome;
}

}  // namespace corbelle
