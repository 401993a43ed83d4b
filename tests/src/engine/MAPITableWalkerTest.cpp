// The batch walk over a table: batch sizes, stopping early, named columns and failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ItemStoreFixture.h"
#include "engine/MAPITableWalker.h"
#include "mapi/QnException.h"

namespace {

using qntest::ItemStore;

// Records the rows it sees as text of their columns; stops after `stopAfter` rows (0: never).
class RecordingWalker final : public CMAPITableWalker {
public:
    using CMAPITableWalker::CMAPITableWalker;

    std::vector<std::string> rows;
    int ends = 0;
    size_t stopAfter = 0;
    LONG Batch() const { return batch_; }

protected:
    bool OnRow(const SRow& row) override {
        std::string text;
        for (ULONG c = 0; c < row.cValues; ++c) {
            const SPropValue& v = row.lpProps[c];
            if (c) text += "|";
            text += PROP_TYPE(v.ulPropTag) == PT_STRING8 ? std::string(v.Value.lpszA)
                    : PROP_TYPE(v.ulPropTag) == PT_ERROR ? std::string("-")
                                                         : std::to_string(v.Value.l);
        }
        rows.push_back(text);
        return stopAfter == 0 || rows.size() < stopAfter;
    }
    void OnEnd() override { ++ends; }
};

class Walker : public ::testing::Test {
protected:
    CRefCountPtr<RecordingWalker> Make(const CMAPITagsArray& columns, LONG batch) {
        QnIMAPIFolder folder = store_.Folder("Inbox");
        table_.Release();
        EXPECT_EQ(folder->GetContentsTable(0, table_.Receive()), S_OK);
        return CRefCountPtr<RecordingWalker>(new RecordingWalker(columns, table_.Get(), folder, batch));
    }

    ItemStore store_{qntest::NumberedMailbox(150)};
    QnComPtr<IMAPITable> table_;
    CMAPITagsArray subject_{CPropTag(PR_SUBJECT, 1)};
};

TEST_F(Walker, VisitsEveryRowInOrderThenEnds) {
    auto walker = Make(subject_, 7);
    walker->Proceed();
    ASSERT_EQ(walker->rows.size(), 150u);
    EXPECT_EQ(walker->rows.front(), "Item 1");
    EXPECT_EQ(walker->rows.back(), "Item 150");
    EXPECT_EQ(walker->ends, 1);
    // A second walk starts again from the top.
    walker->Proceed();
    EXPECT_EQ(walker->rows.size(), 300u);
    EXPECT_EQ(walker->rows[150], "Item 1");
}

// When the second QueryRows fails, the rows seen are those of the first batch.
TEST_F(Walker, BatchSizeOfOneOrLessReadsOneHundred) {
    const std::pair<LONG, size_t> cases[] = {{-5, 100}, {0, 100}, {1, 100}, {2, 2}, {200, 150}};
    for (auto [asked, firstBatch] : cases) {
        QnStoreClearFaults(store_.Store());
        store_.AddFault({QnFaultPoint::QueryRows, "Inbox", MAPI_E_TIMEOUT, 1});
        auto walker = Make(subject_, asked);
        EXPECT_EQ(walker->Batch(), asked <= 1 ? 100 : asked);
        EXPECT_THROW(walker->Proceed(), Error::QnExceptionMAPI);
        EXPECT_EQ(walker->rows.size(), firstBatch) << "batch " << asked;
        EXPECT_EQ(walker->ends, 0);
    }
}

TEST_F(Walker, OnRowFalseEndsTheWalk) {
    for (size_t stop : {1u, 100u}) {
        auto walker = Make(subject_, 0);
        walker->stopAfter = stop;
        walker->Proceed();
        EXPECT_EQ(walker->rows.size(), stop);
        EXPECT_EQ(walker->ends, 1);
    }
}

TEST_F(Walker, NoColumnsDoNothing) {
    store_.AddFault({QnFaultPoint::SetColumns, "Inbox", MAPI_E_BAD_COLUMN});
    auto walker = Make(CMAPITagsArray(), 10);
    walker->Proceed();
    EXPECT_TRUE(walker->rows.empty());
    EXPECT_EQ(walker->ends, 0);
}

TEST(WalkerNames, NamedColumnsResolveAgainstTheFolder) {
    ItemStore store(R"({ "folders": [ { "name": "Inbox", "items": [
      { "props": { "PR_SUBJECT": "a", "PR_IMPORTANCE": 2 },
        "named": [ { "set": "PS_PUBLIC_STRINGS", "name": "Projekt", "type": "PT_STRING8", "value": "Alfa" } ] },
      { "props": { "PR_SUBJECT": "b" } } ] } ] })");
    QnIMAPIFolder folder = store.Folder("Inbox");
    QnComPtr<IMAPITable> table;
    ASSERT_EQ(folder->GetContentsTable(0, table.Receive()), S_OK);
    CMAPITagsArray columns{CPropTag(PR_SUBJECT, 1),
                           CPropTag(NamedPropId::ByName(PS_PUBLIC_STRINGS, u"Projekt", PT_STRING8), 0),
                           CPropTag(PR_IMPORTANCE, 27)};
    CRefCountPtr<RecordingWalker> walker(new RecordingWalker(columns, table.Get(), folder, 0));
    walker->Proceed();
    EXPECT_EQ(walker->rows, (std::vector<std::string>{"a|Alfa|2", "b|-|-"}));
}

struct WalkFailure {
    const char* name;
    QnFault fault;
    const char* text;
};

class WalkerFailures : public Walker, public ::testing::WithParamInterface<WalkFailure> {};

TEST_P(WalkerFailures, RaiseTheirText) {
    store_.AddFault(GetParam().fault);
    auto walker = Make(subject_, 10);
    try {
        walker->Proceed();
        FAIL() << "no error";
    } catch (const Error::QnExceptionMAPI& e) {
        EXPECT_EQ(e.GetText(), GetParam().text);
        EXPECT_EQ(e.GetCode(), GetParam().fault.result);
        EXPECT_EQ(e.GetFileName(), "MAPITableWalker");
        EXPECT_EQ(e.GetFunctionName(), "CMAPITableWalker::Proceed");
    }
    EXPECT_EQ(walker->ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkerFailures,
                         ::testing::Values(WalkFailure{"SetColumns",
                                                       {QnFaultPoint::SetColumns, "Inbox", MAPI_E_BAD_COLUMN},
                                                       "Table walker failed to set columns on the table."},
                                           WalkFailure{"FirstQueryRows",
                                                       {QnFaultPoint::QueryRows, "Inbox", MAPI_E_TIMEOUT},
                                                       "Table walker failed to query rows the table."},
                                           WalkFailure{
                                               "LaterQueryRows",
                                               {QnFaultPoint::QueryRows, "Inbox", MAPI_E_NETWORK_ERROR, 3},
                                               "Table walker failed to query rows the table."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkerSeek, SeekFailureIsIgnored) {
    ItemStore store(qntest::NumberedMailbox(3));
    store.AddFault({QnFaultPoint::SeekRow, "Inbox", MAPI_E_INVALID_BOOKMARK});
    QnIMAPIFolder folder = store.Folder("Inbox");
    QnComPtr<IMAPITable> table;
    ASSERT_EQ(folder->GetContentsTable(0, table.Receive()), S_OK);
    CRefCountPtr<RecordingWalker> walker(
        new RecordingWalker(CMAPITagsArray{CPropTag(PR_SUBJECT, 1)}, table.Get(), QnIMAPIFolder(), 0));
    walker->Proceed();
    EXPECT_EQ(walker->rows.size(), 3u);
    EXPECT_EQ(walker->ends, 1);
}

} // namespace
