#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BatchArithmetic.h"
#include "core/ChangedRanges.h"
#include "core/Document.h"
#include "core/EditHistory.h"
#include "core/EditSteps.h"
#include "core/LayoutSearch.h"
#include "core/Messages.h"
#include "core/SavePair.h"

namespace corbelle {

// How an edit ended.
enum class EditStatus {
    Done,       // the edit ran (it may have changed nothing: a batch over no record)
    Refused,    // a rule refused it; `message` is the plain message to show
    Failed,     // an error stopped it (an integer that does not parse, a field
                // outside its record); `message` is the error's text
    Cancelled,  // the front end's oversize question was answered "stop"
};

// The outcome of every edit and of undo and redo. Nothing is changed unless
// the status is Done.
struct [[nodiscard]] EditOutcome {
    EditStatus status = EditStatus::Done;
    // GBK. Refused and Failed: why. Done: what the edit says when it is done
    // ("赋值完成", "类：人物增加项目：2"), empty when it says nothing; for undo
    // and redo the step's description.
    std::string message;
    // The same text in UTF-8 when it names characters GBK may lack (a
    // character Big5 cannot hold); empty otherwise. See MessageUtf8.
    std::string utf8Message;
    bool changed = false;  // the document's bytes or record counts changed
    EditChange change;     // what changed, when `changed`
    // Undo and redo: the record to show (clamped to the type's records).
    int shownRecord = -1;
    // Oldest steps dropped to keep the history within its bound: their
    // changes can no longer be undone.
    int droppedSteps = 0;
    // The change was larger than the whole bound and the front end chose to
    // go on: it was made without a step, and the history was cleared.
    bool unrecorded = false;

    [[nodiscard]] bool Done() const { return status == EditStatus::Done; }
    // The message in UTF-8, for front ends that show Unicode text.
    [[nodiscard]] std::string MessageUtf8() const;
    explicit operator bool() const { return Done(); }
};

// The operator box's item index (0 "＋" … 4 "="); None for any other.
[[nodiscard]] BatchOperator BatchOperatorAt(int index);
// A typed operator: "+", "-", "x", "*", "/", "=" or the box's full-width
// symbols (GBK); nothing for any other text.
[[nodiscard]] std::optional<BatchOperator> BatchOperatorNamed(std::string_view gbk);

// The batch assignment as the user gave it. Texts are what the user typed
// (GBK), read by the integer rule.
struct AssignRequest {
    int type = -1;
    BatchOperator op = BatchOperator::None;
    std::string operand;  // cut to its low 16 bits
    bool range = false;   // false: the current record only
    int record = -1;      // the current record
    std::string from;     // the range, when `range`
    std::string to;
    std::vector<int> fields;  // the checked slots
};

// The document and every user-level edit with its checks, and the history of
// the edits made. The window and corbelle-cli read the document here and edit
// it only through these calls, so each rule is written once.
class EditSession {
public:
    EditSession() = default;
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    [[nodiscard]] const Document& Doc() const { return m_doc; }

    // A new document (a layout just read): the history starts afresh, the
    // document counts as saved, and no pair is open.
    void SetDocument(Document doc);
    // The document handed over without a copy, the session left with an
    // empty one until SetDocument gives it one again (a reader that fills
    // the layout's blocks in parts).
    [[nodiscard]] Document TakeDocument() { return std::exchange(m_doc, Document()); }

    // --- The pair's life: the layout, opening, saving ---

    // Reads the layout as the programs do: the file found among `places`
    // (FindLayout), read with every path looked at named when none can be,
    // and made the document whether it was read whole or in part. True when
    // it was read; an error the reading raised goes on to the caller after
    // the tables read so far became the document.
    [[nodiscard]] bool ReadLayout(const LayoutPlaces& places, Messages& messages);
    // Takes a layout read by the caller from `layoutPath` and reads the open
    // pair again with it, into a document of its own, so that a pair that does
    // not fit it leaves the session as it was (false, with the reading's
    // messages). Once taken, the history starts afresh and the pair counts as
    // saved.
    [[nodiscard]] bool ReplaceLayout(Document layout, const std::filesystem::path& layoutPath,
                                     Messages& messages);
    // The layout file looked for last (found or not).
    [[nodiscard]] const std::filesystem::path& LayoutPath() const { return m_layoutPath; }

    // Reads a pair into the document, whole or not at all (LoadSavePair), and
    // opens it: its paths and its files as read are kept for the next save.
    // On a refusal the document and the open pair are as they were. The
    // reading messages go to `messages`; `lock` is one the caller holds.
    [[nodiscard]] bool OpenPair(const std::filesystem::path& dataPath,
                                const std::filesystem::path& indexPath, Messages& messages,
                                const PairLock* lock = nullptr);
    [[nodiscard]] bool HasPair() const { return !m_dataPath.empty(); }
    [[nodiscard]] const std::filesystem::path& DataPath() const { return m_dataPath; }
    [[nodiscard]] const std::filesystem::path& IndexPath() const { return m_indexPath; }
    // The pair is set aside (another layout is about to be read).
    void ClosePair();

    // A save over the pair opened, or into two other files ("save as").
    struct SaveRequest {
        std::filesystem::path dataPath, indexPath;
        const PairLock* lock = nullptr;  // held by the caller; else the save takes its own
        // Asked when a target is one of the files read and has changed on
        // disk since: yes writes over it; without a question the save is
        // refused.
        std::function<bool()> overwriteChanged;
    };
    // Writes the document as a pair (WriteSavePair); raises Error and changes
    // nothing when it cannot. Once written, the files written are the pair
    // opened (a save as moves to them), their state is the one the next save
    // checks against, and the current position is the saved one.
    SaveOutcome Save(const SaveRequest& request);

    // The file layer reads and saves go through: the system's unless set.
    void SetFileSystem(FileSystem* files) { m_files = files; }

    // Reads a pair into the document without opening it (see OpenPair): on
    // success the history starts afresh and the pair read counts as saved.
    [[nodiscard]] bool ReadPair(const std::filesystem::path& dataPath,
                                const std::filesystem::path& indexPath, Messages& messages,
                                const ReadOptions& options = {});

    // --- Edits ---

    // Whether field f of record k can be edited at all, before the user is
    // asked for a value: it lies in its record, and a number is 1, 2 or 4
    // bytes wide (others are shown, never written).
    EditOutcome CheckSetField(int t, int k, int f) const;
    // Field f of record k from the user's text (UTF-8, as typed): a number by
    // the integer rule, cut to the field's width; a reference -1 or a record
    // of its type; a text whose every character Big5 holds, that fits the
    // field in GBK as typed and in Big5 as stored (traditional).
    EditOutcome SetField(int t, int k, int f, std::string_view utf8Text);
    // The bytes SetField would store for `utf8Text` (the field's whole Size),
    // with the same checks, changing nothing: for edits of many fields that
    // are checked whole before one WriteFields (a paste).
    EditOutcome TypedFieldBytes(int t, int k, int f, std::string_view utf8Text,
                                Block& stored) const;

    // The checks of the batch that come before its confirmation: operand and
    // range parse, From is 0 or more and To below the record count.
    EditOutcome CheckAssign(const AssignRequest& request) const;
    // The batch itself, CheckAssign included: every checked 2-byte plain
    // number (references only with "=") of the current record or of records
    // From..To. A reversed range changes nothing and is still done.
    EditOutcome Assign(const AssignRequest& request);

    // The check of an append that comes before anything is asked: type 0
    // keeps its records.
    EditOutcome CheckAppend(int t) const;
    // Appends count (typed) copies of record `templ` (record 0 when negative)
    // to type t; with numberFirst each new record's first field holds its
    // own index. Type 0 keeps its records.
    EditOutcome Append(int t, int templ, std::string_view countText, bool numberFirst);

    // The checks of a delete that come before the count is asked: type 0 and
    // a type with no records refuse.
    EditOutcome CheckDelete(int t) const;
    // Cuts the last count (typed) records of type t: 1 to the count − 1, so
    // that one record always stays.
    EditOutcome Delete(int t, std::string_view countText);

    // Many fields' bytes of type t as one step, after appending `appended`
    // records (copies of record 0, zeros when the type has none). Every write
    // is checked first: the slot exists, the bytes are its Size, the record
    // exists once the records are appended. For edits of many cells at once
    // (import, paste); `description` names the step in the menu (GBK).
    EditOutcome WriteFields(int t, int appended, const std::vector<FieldBytesWrite>& writes,
                            std::string description);
    // The same for writes held once (an import's plan): their bytes are taken
    // over by the step, not copied.
    EditOutcome WriteHeldFields(int t, int appended, FieldWrites writes, std::string description);

    // Bytes of record k of type t from `offset`, wherever fields lie, as one
    // checked step: the whole range within the record. With `continueRun`,
    // a write that touches or overlaps the bytes of the last step, when that
    // step was such a write to the same record and nothing was undone or
    // saved since, joins it: a run of typing is one step of 撤销.
    EditOutcome WriteBytes(int t, int k, int offset, const Block& bytes, bool continueRun = false);

    // --- History ---

    EditOutcome Undo();
    EditOutcome Redo();
    [[nodiscard]] bool CanUndo() const { return m_history.CanUndo(); }
    [[nodiscard]] bool CanRedo() const { return m_history.CanRedo(); }
    // The next step's description for the menu (GBK), empty when none.
    [[nodiscard]] std::string UndoDescription() const;
    [[nodiscard]] std::string RedoDescription() const;
    [[nodiscard]] const EditHistory& History() const { return m_history; }

    // The history's memory bound in bytes (EditHistory::kDefaultBound, 256
    // MiB, unless set). Returns how many of the oldest steps were dropped.
    int SetHistoryBound(std::size_t bytes) { return m_history.SetBound(bytes); }
    // Asked before an edit whose step alone would be larger than the whole
    // bound (the step's bytes and the bound): true goes on without a step and
    // clears the history, false cancels the edit. Without a question the edit
    // goes on.
    using OversizeQuestion = std::function<bool(std::size_t stepBytes, std::size_t bound)>;
    void SetOversizeQuestion(OversizeQuestion question) { m_oversize = std::move(question); }

    // Modified: the history is not at the position last saved.
    [[nodiscard]] bool IsModified() const { return !m_history.AtSaved(); }
    // The document was written: its current position is the saved one.
    void MarkSaved() { m_history.MarkSaved(); }

private:
    // Runs a change that will make `stepBytes` of history: asks the oversize
    // question when needed, then applies the step and records it (or clears
    // the history when it cannot be recorded).
    EditOutcome Commit(std::unique_ptr<EditStep> step, std::string doneMessage);
    // Makes a new step's change, and counts its bytes as changed.
    void Run(const EditStep& step);
    // The bytes an edit, an undo or a redo may have changed, kept for the
    // next save (see ChangedRanges).
    void Changed(const EditChange& change);
    [[nodiscard]] bool MayGoOn(std::size_t stepBytes) const;

    Document m_doc;
    EditHistory m_history;
    OversizeQuestion m_oversize;
    std::filesystem::path m_layoutPath;
    std::filesystem::path m_dataPath, m_indexPath;
    PairStamp m_stamp;  // the open pair's files as read or last saved
    // What differs from the data file of m_stamp; apart from the history,
    // whose undo, redo and dropped steps take nothing out of it.
    ChangedRanges m_changed;
    FileSystem* m_files = nullptr;
};

}  // namespace corbelle
