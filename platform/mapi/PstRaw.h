// Private to platform/mapi: only its own sources and tests include this file.
// A second way into an Outlook data file, beside libpff: the file's own node and block indexes
// and the property contexts of its nodes, read from the bytes ([MS-PST] NDB and LTP layers). The
// provider turns to it where libpff gives up on a whole folder or item because one part is
// damaged: the node index still tells which items and folders a folder holds, and a property
// context read record by record costs one value for one bad record, not the item.
// Unicode files (format 23) with no or permutation encoding only; others are not opened.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mapi/PstInternal.h"

namespace qnmapi::pst {

// Node types, the low five bits of a node id.
constexpr ULONG kNodeFolder = 0x02;
constexpr ULONG kNodeSearchFolder = 0x03;
constexpr ULONG kNodeMessage = 0x04;
constexpr ULONG kNodeAssociated = 0x08;

class RawIndex {
public:
    RawIndex() = default;
    ~RawIndex();
    RawIndex(const RawIndex&) = delete;
    RawIndex& operator=(const RawIndex&) = delete;

    // Reads the header and both indexes; false (with `why`) when they cannot be read or the file
    // is of a kind this reader does not know.
    bool Open(const std::string& path, std::string& why);

    // The nodes whose parent is `parent` and whose type is one of `types`, in node-id order.
    std::vector<ULONG> ChildrenOf(ULONG parent, std::initializer_list<ULONG> types) const;
    bool HasNode(ULONG node) const { return FindNode(node) != nullptr; }

    // The property context of `node`, record by record. A record whose value cannot be read is
    // left out of `entries` and its property id put in `damaged`. False (with `why`) when the
    // context itself cannot be read.
    bool ReadProperties(ULONG node, std::vector<RawEntry>& entries, std::vector<ULONG>& damaged,
                        std::string& why) const;
    // The same for the property context that `node` keeps as its subnode `subnode` (an
    // attachment of a message: the row id of its row in the attachment table).
    bool ReadSubnodeProperties(ULONG node, ULONG subnode, std::vector<RawEntry>& entries,
                               std::vector<ULONG>& damaged, std::string& why) const;

    // The rows of the table context that node `node` keeps as its subnode `table` (0x692 the
    // recipients, 0x671 the attachments of a message): each row's cells as entries, and the ids
    // of the cells that cannot be read. False (with `why`) when the table cannot be read; true
    // with no rows when the node has no such table.
    bool ReadTable(ULONG node, ULONG table, std::vector<std::vector<RawEntry>>& rows,
                   std::vector<std::vector<ULONG>>& damaged, std::string& why) const;

    // The row ids of the table context that is node `node` itself (a folder's hierarchy 0x..D,
    // contents 0x..E or associated contents 0x..F table): the nodes its rows stand for, in the
    // table's order. False (with `why`) when the table cannot be read.
    bool TableRowIds(ULONG node, std::vector<ULONG>& ids, std::string& why) const;

    // Where the first block of a node's data lies in the file (its offset and size).
    bool DataBlockOf(ULONG node, std::uint64_t& offset, std::uint32_t& size) const;

private:
    struct Node {
        std::uint64_t data = 0, sub = 0;
        ULONG parent = 0;
    };
    struct Block {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };
    using Blocks = std::vector<std::string>;

    bool Read(std::uint64_t offset, size_t size, std::string& out) const;
    bool ReadPropertiesAt(std::uint64_t data, std::uint64_t subBlock, std::vector<RawEntry>& entries,
                          std::vector<ULONG>& damaged, std::string& why) const;
    // One page of an index and the pages below it; `level` is the level the page must have (-1
    // for the root, which says its own). Every page is read once at most.
    bool WalkIndex(std::uint64_t offset, bool nodes, int level, int depth, std::string& why);
    // One block's bytes, decoded unless it is an internal block.
    bool ReadBlock(std::uint64_t bid, std::string& out, std::string& why) const;
    // The data blocks of a data tree (a block, or the blocks an XBLOCK or XXBLOCK lists).
    bool ReadTree(std::uint64_t bid, Blocks& out, int depth, size_t& total, std::string& why) const;
    // The same, each data block handed to `take` as it is read; `total` counts the bytes, which
    // may not pass `limit`.
    bool EachBlock(std::uint64_t bid, const std::function<void(std::string&)>& take, int depth, size_t& total,
                   size_t limit, std::string& why) const;
    // The first data block of a data tree alone.
    bool FirstBlock(std::uint64_t bid, Blocks& out, std::string& why) const;
    // The subnodes of a node: id -> (data, subnodes).
    bool ReadSubnodes(std::uint64_t bid, std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>>& out,
                      int depth, std::string& why) const;
    // A heap item of a heap-on-node.
    static bool HeapItem(const Blocks& heap, ULONG hid, std::string& out);
    // The bytes a heap-or-node id names: a heap item, or a subnode's data (`subnodes` of the node).
    bool ValueOf(const Blocks& heap, const std::map<ULONG, std::pair<std::uint64_t, std::uint64_t>>& subnodes,
                 ULONG hnid, std::string& out) const;

    int fd_ = -1;
    bool permute_ = false;
    // Both indexes as the file lists them, sorted by id once read (the first of a repeated id
    // kept): flat and grown without copies, since a file holds a node per item and several
    // blocks.
    std::deque<std::pair<ULONG, Node>> nodes_;
    std::deque<std::pair<std::uint64_t, Block>> blocks_;
    const Node* FindNode(ULONG node) const;
    const Block* FindBlock(std::uint64_t bid) const;
    std::set<std::uint64_t> pages_; // index pages read
    mutable bool childrenMade_ = false;
    mutable std::unordered_map<ULONG, std::vector<ULONG>> children_; // parent -> its nodes
};

} // namespace qnmapi::pst
