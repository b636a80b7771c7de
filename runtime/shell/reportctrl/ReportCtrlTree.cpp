// The report control's row arrangement: the tree (items under parent items,
// shown indented with expand buttons), sorting by a column, searching and
// copying the selected rows to the clipboard as text.
#include "platform/platform.h"

#include "runtime/shell/reportctrl/ReportCtrl.h"

#include "platform/ui/ui.h"

#include <algorithm>
#include <string>

// ---- Tree nodes ------------------------------------------------------------------------------
// A node handle is an index of ours (index + 1 into the node table), never
// a pointer; RCTI_ROOT names the root.

ReportTreeNode* CReportCtrl::Node(HREPORTNODE h) {
    if (h == RCTI_ROOT) return &m_root;
    // Handle 0 means no node. Handle 3 names m_nodes[2]; numbers past the table give nullptr.
    if (h == 0 || h > m_nodes.size()) return nullptr;
    // A freed slot holds null, so callers must test the result even for a handle within range.
    return m_nodes[h - 1].get();
}

// The const counterpart of Node, with the same rules, for const callers such as GetCaptionSubItem.
const ReportTreeNode* CReportCtrl::GetTreeNode(HREPORTNODE h) const {
    if (h == RCTI_ROOT) return &m_root;
    if (h == 0 || h > m_nodes.size()) return nullptr;
    return m_nodes[h - 1].get();
}

// Freed handles are reused, last freed first, before the table grows: after handle 2 of 3 is
// freed, the next node is 2 again. A handle kept after its node was deleted may therefore come to
// name another node.
HREPORTNODE CReportCtrl::NewNode() {
    if (!m_freeNodes.empty()) {
        const HREPORTNODE h = m_freeNodes.back();
        m_freeNodes.pop_back();
        m_nodes[h - 1] = std::make_unique<ReportTreeNode>();
        return h;
    }
    m_nodes.push_back(std::make_unique<ReportTreeNode>());
    return static_cast<HREPORTNODE>(m_nodes.size());
}

void CReportCtrl::FreeNode(HREPORTNODE h) {
    // An already empty slot is left alone. Pushing its handle twice would let NewNode give one
    // handle to two nodes.
    if (h == 0 || h > m_nodes.size() || !m_nodes[h - 1]) return;
    m_nodes[h - 1].reset();
    m_freeNodes.push_back(h);
}

BOOL CReportCtrl::SetNodeCaptionSubItem(HREPORTNODE h, int subItem) {
    ReportTreeNode* node = h == RCTI_ROOT ? nullptr : Node(h);
    // -1 is accepted and takes the node's own caption field away; other values must name a defined
    // subitem.
    if (!node || subItem < -1 || subItem >= GetSubItemCount()) return FALSE;
    node->captionSubItem = subItem;
    RedrawItem(node->item);
    return TRUE;
}

// Stores the caption field on the item itself. GetCaptionSubItem reads it only for an item without
// a tree node.
BOOL CReportCtrl::SetItemCaptionSubItem(int item, int subItem) {
    if (IsOwnerData() || item < 0 || item >= GetItemCount() || subItem < -1 || subItem >= GetSubItemCount())
        return FALSE;
    m_arrayItems[item].captionSubItem = subItem;
    RedrawItem(item);
    return TRUE;
}

int CReportCtrl::GetCaptionSubItem(int item) const {
    if (IsOwnerData() || item < 0 || item >= GetItemCount()) return -1;
    const structITEM& it = m_arrayItems[item];
    const ReportTreeNode* node = it.treeNode ? GetTreeNode(it.treeNode) : nullptr;
    // The node's value wins whenever the item has a node, even when it is -1.
    const int sub = node ? node->captionSubItem : it.captionSubItem;
    // A stored number is checked against the present subitem count, so one that no longer fits
    // reads as -1.
    return sub >= 0 && sub < GetSubItemCount() ? sub : -1;
}

// Whether h lies somewhere below ancestor.
bool CReportCtrl::IsBelow(HREPORTNODE h, HREPORTNODE ancestor) {
    const ReportTreeNode* node = Node(h);
    // Climbs the parent links. A node does not count as below itself, because the first comparison
    // is already with its parent.
    while (node && node->parent) {
        if (node->parent == ancestor) return true;
        if (node->parent == RCTI_ROOT) return false;
        node = Node(node->parent);
    }
    return false;
}

// Puts h into the parent's chain of children only. Parent, level and the visible rows are the
// caller's to set, and h must not be in a chain already, as its next link is overwritten.
void CReportCtrl::LinkNode(int subItem, HREPORTNODE parent, HREPORTNODE after, HREPORTNODE h, BOOL ascending) {
    ReportTreeNode* p = Node(parent);
    ReportTreeNode* node = Node(h);
    if (!p || !node) return;
    node->next = 0;
    // An empty parent is handled here whatever the position asked for, so the branches below can
    // count on at least one child.
    if (!p->firstChild || after == RCTI_FIRST) {
        node->next = p->firstChild;
        p->firstChild = h;
        return;
    }
    // A handle that names no node is treated like RCTI_LAST.
    if (after == RCTI_LAST || (after != RCTI_SORT && !Node(after))) {
        HREPORTNODE last = p->firstChild;
        while (Node(last)->next) last = Node(last)->next;
        Node(last)->next = h;
        return;
    }
    if (after == RCTI_SORT) {
        // A node with a caption field of its own is compared by that field, not by the sort
        // column; the same goes for each sibling.
        const int mine = node->captionSubItem >= 0 ? node->captionSubItem : subItem;
        HREPORTNODE prev = 0;
        for (HREPORTNODE s = p->firstChild; s; prev = s, s = Node(s)->next) {
            const ReportTreeNode* sibling = Node(s);
            const int theirs = sibling->captionSubItem >= 0 ? sibling->captionSubItem : subItem;
            const int c = CompareItems(node->item, mine, sibling->item, theirs);
            // The node goes before the first sibling that does not sort ahead of it, so it lands
            // in front of equal ones. Ascending, a new 5 among 2, 5, 8 passes 2 and stops at the
            // old 5.
            if (ascending ? c <= 0 : c >= 0) {
                node->next = s;
                if (prev)
                    Node(prev)->next = h;
                else
                    p->firstChild = h;
                return;
            }
        }
        // No sibling stopped the walk, so prev is the last child and the node goes to the end.
        Node(prev)->next = h;
        return;
    }
    ReportTreeNode* a = Node(after);
    node->next = a->next;
    a->next = h;
}

// Derives the row list from the node links, so it must run after a change to links or expansion
// and before a row is looked up by item. Indent and parent marks are refreshed just for items that
// get a row; those under a collapsed parent keep their old values until shown.
void CReportCtrl::RebuildRows() {
    m_nRowCount = 0;
    m_arrayRows.RemoveAll();
    // Depth first, in sibling order; children of collapsed nodes are skipped.
    std::vector<HREPORTNODE> stack;
    if (m_root.firstChild) stack.push_back(m_root.firstChild);
    while (!stack.empty()) {
        const HREPORTNODE h = stack.back();
        stack.pop_back();
        const ReportTreeNode* node = Node(h);
        if (!node) continue;
        // The sibling is pushed before the child, so the child is popped first. With A expanded
        // over A1 and followed by B, the rows become A, A1, B.
        if (node->next) stack.push_back(node->next);
        // A node without a valid item gets no row and its children are skipped, but its siblings,
        // already pushed, are still visited.
        if (node->item < 0 || node->item >= GetItemCount()) continue;
        m_arrayRows.Add(node->item);
        ++m_nRowCount;
        structITEM& it = m_arrayItems[node->item];
        it.indent = node->level;
        // Both marks are cleared first, as the node may have lost its last child or changed its
        // expansion since the last rebuild.
        it.state &= ~(RCIS_COLLAPSEDPARENT | RCIS_EXPANDEDPARENT);
        if (node->firstChild) {
            it.state |= node->expanded ? RCIS_EXPANDEDPARENT : RCIS_COLLAPSEDPARENT;
            if (node->expanded) stack.push_back(node->firstChild);
        }
    }
    m_bRowMapDirty = TRUE;
}

// Takes the focus mark off and returns the focused node's handle, or 0. Row numbers, and item
// numbers on deletion, may change while the tree is altered; the handle does not. Pair it with
// RestoreFocus after RebuildRows.
HREPORTNODE CReportCtrl::TakeFocus() {
    HREPORTNODE h = 0;
    const int item = GetRowItem(m_nFocusRow);
    if (item >= 0 && item < GetItemCount()) {
        m_arrayItems[item].state &= ~RCIS_FOCUSED;
        h = m_arrayItems[item].treeNode;
    }
    m_nFocusRow = -2;
    return h;
}

// Looks up the row the node has now, so the rows must be rebuilt first. With handle 0 or a freed
// node there is no focus and the row becomes -1.
void CReportCtrl::RestoreFocus(HREPORTNODE h) {
    const ReportTreeNode* node = h ? Node(h) : nullptr;
    if (node && node->item >= 0) {
        m_nFocusRow = GetItemIndex(node->item);
        if (m_nFocusRow >= 0) m_arrayItems[node->item].state |= RCIS_FOCUSED;
    } else {
        m_nFocusRow = -1;
    }
    UpdateScrollBar(1, m_nVertPos);
}

HREPORTNODE CReportCtrl::InsertTreeItem(ReportItemInfo* info, HREPORTNODE parent, HREPORTNODE after) {
    if (!(m_dwStyle & RCS_TREE) || !info) return 0;
    ReportTreeNode* p = Node(parent);
    // The parent must be the root or a node that already has an item.
    if (!p || (parent != RCTI_ROOT && p->item < 0)) return 0;
    const HREPORTNODE focus = TakeFocus();
    const HREPORTNODE h = NewNode();
    // The item is stored at the end; its place on screen comes from the node links, not from its
    // item number.
    info->item = GetItemCount();
    info->subItem = 0;
    const int at = InsertStoredItem(info, false);
    if (at < 0) {
        // The node was made before the item, so a failed insertion gives the handle back and
        // restores the focus.
        FreeNode(h);
        RestoreFocus(focus);
        return 0;
    }
    ReportTreeNode* node = Node(h);
    // The item number must be set before LinkNode, which compares items when the position is
    // RCTI_SORT.
    node->item = at;
    LinkNode(0, parent, after, h, TRUE);
    m_arrayItems[at].treeNode = h;
    node->parent = parent;
    // Level 1 is directly under the root, a child of that is level 2. p is still valid here
    // although NewNode may have grown the table, since the table holds pointers to nodes, not the
    // nodes.
    node->level = parent == RCTI_ROOT ? 1 : p->level + 1;
    RebuildRows();
    RestoreFocus(focus);
    return h;
}

HREPORTNODE CReportCtrl::AddTreeItem(const CString& text) {
    ReportItemInfo info;
    info.mask = RCIF_TEXT;
    info.text = const_cast<LPTSTR>(text.GetString());
    return InsertTreeItem(&info, RCTI_ROOT, RCTI_LAST);
}

// Deletes children before their parent. Each recursive call unlinks its node from this one, so
// firstChild moves on until none is left. Rows and focus are left to the caller.
void CReportCtrl::DeleteSubtree(HREPORTNODE h) {
    ReportTreeNode* node = Node(h);
    if (!node || h == RCTI_ROOT) return;
    while (node->firstChild) DeleteSubtree(node->firstChild);
    if (node->item >= 0 && node->item < GetItemCount()) DeleteStoredItem(node->item);
    // Unlinking reads the node's next link, so it has to come before FreeNode.
    if (ReportTreeNode* p = Node(node->parent)) UnlinkFromParent(h, *p);
    FreeNode(h);
}

void CReportCtrl::UnlinkFromParent(HREPORTNODE h, ReportTreeNode& parent) {
    ReportTreeNode* node = Node(h);
    // The first child has no predecessor; the parent's own link is moved on instead.
    if (parent.firstChild == h) {
        parent.firstChild = node->next;
        return;
    }
    for (HREPORTNODE s = parent.firstChild; s; s = Node(s)->next)
        if (Node(s)->next == h) {
            Node(s)->next = node->next;
            return;
        }
}

BOOL CReportCtrl::DeleteTreeItem(HREPORTNODE h) {
    if (!(m_dwStyle & RCS_TREE)) return FALSE;
    ReportTreeNode* node = h == RCTI_ROOT ? nullptr : Node(h);
    if (!node) return FALSE;
    HREPORTNODE focus = TakeFocus();
    // If the focus is about to vanish, its successor is picked while the links still exist: the
    // next sibling, else the parent, else nothing for a last node at top level.
    if (focus && (focus == h || IsBelow(focus, h)))
        focus = node->next ? node->next : (node->parent != RCTI_ROOT ? node->parent : 0);
    DeleteSubtree(h);
    RebuildRows();
    RestoreFocus(focus);
    return TRUE;
}

// Moves a node among its siblings only; its parent, level and subtree stay as they are.
BOOL CReportCtrl::MoveTreeItem(HREPORTNODE h, HREPORTNODE after) {
    if (!(m_dwStyle & RCS_TREE) || h == after) return FALSE;
    ReportTreeNode* node = h == RCTI_ROOT ? nullptr : Node(h);
    ReportTreeNode* p = node ? Node(node->parent) : nullptr;
    if (!p) return FALSE;
    if (after != RCTI_FIRST && after != RCTI_LAST) {
        const ReportTreeNode* a = Node(after);
        // The target is checked before unlinking, because a refusal afterwards would leave the
        // node outside the tree.
        if (!a || a->parent != node->parent) return FALSE;
    }
    UnlinkFromParent(h, *p);
    const HREPORTNODE focus = TakeFocus();
    LinkNode(0, node->parent, after, h, TRUE);
    RebuildRows();
    RestoreFocus(focus);
    return TRUE;
}

BOOL CReportCtrl::Expand(HREPORTNODE h, int action) {
    if (!IsTree()) return FALSE;
    ReportTreeNode* node = h == RCTI_ROOT ? nullptr : Node(h);
    if (!node) return FALSE;
    // Action 2 toggles, 0 collapses and any other value expands.
    node->expanded = action == 2 ? !node->expanded : (action != 0);
    // The focus is kept as an item number here, since expanding changes rows but adds or removes
    // no items.
    int focusItem = GetRowItem(m_nFocusRow);
    if (focusItem >= 0 && focusItem < GetItemCount())
        m_arrayItems[focusItem].state &= ~RCIS_FOCUSED;
    else
        focusItem = -2;
    RebuildRows();
    if (focusItem >= 0) {
        // The focus goes to its highest collapsed ancestor.
        HREPORTNODE target = m_arrayItems[focusItem].treeNode;
        // Climbs to the top and keeps the last collapsed node met. If the focus is on C under B
        // under A and both are collapsed, the target becomes B, then A. With no collapsed ancestor
        // it stays the focused node.
        for (const ReportTreeNode* n = Node(target); n && n->parent && n->parent != RCTI_ROOT;) {
            const HREPORTNODE up = n->parent;
            n = Node(up);
            if (n && !n->expanded) target = up;
        }
        const ReportTreeNode* t = Node(target);
        if (t) {
            m_nFocusRow = GetItemIndex(t->item);
            if (m_nFocusRow >= 0) m_arrayItems[t->item].state |= RCIS_FOCUSED;
            // Rows hidden below the new focus lose their selection.
            if (!t->expanded) {
                for (auto it = m_listSelection.begin(); it != m_listSelection.end();) {
                    const int item = *it;
                    if (item >= 0 && item < GetItemCount() && IsBelow(m_arrayItems[item].treeNode, target)) {
                        m_arrayItems[item].state &= ~RCIS_SELECTED;
                        // erase returns the following entry, which keeps the iteration valid while
                        // entries are removed.
                        it = m_listSelection.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            EnsureVisible(t->item);
        } else {
            m_nFocusRow = -2;
        }
    }
    UpdateScrollBar(1, m_nVertPos);
    return TRUE;
}

// ---- Sorting ---------------------------------------------------------------------------------

BOOL CReportCtrl::SortItems(int subItem, BOOL ascending) {
    if (IsOwnerData()) return FALSE;
    const int column = FindSubItemColumn(subItem);
    // A subitem that is not shown as a column cannot be sorted by.
    if (column < 0) return FALSE;
    // The sort mark is set before the rows are looked at, so an empty flat list shows it too
    // although the call then returns FALSE.
    m_header.SetSortColumn(m_arrayColumns[column], ascending);
    if (m_dwStyle & RCS_TREE) {
        const HREPORTNODE focus = TakeFocus();
        // Each set of siblings is sorted within its own parent, at all levels, collapsed ones
        // included.
        SortTree(subItem, RCTI_ROOT, ascending, TRUE);
        RebuildRows();
        RestoreFocus(focus);
    } else {
        if (m_arrayRows.GetSize() == 0) return FALSE;
        const int focusItem = GetRowItem(m_nFocusRow);
        SortRows(subItem, 0, static_cast<int>(m_arrayRows.GetSize()) - 1, ascending);
        // The rows have moved, so the map must be marked stale before GetItemIndex looks up the
        // focused item's new row.
        m_bRowMapDirty = TRUE;
        if (focusItem >= 0) {
            m_nFocusRow = GetItemIndex(focusItem);
            EnsureVisible(focusItem);
        }
    }
    Invalidate(nullptr);
    return TRUE;
}

// Quicksort over row entries; the items themselves stay put. Equal items may change their order.
void CReportCtrl::SortRows(int subItem, int low, int high, BOOL ascending) {
    if (low < 0 || high >= m_arrayRows.GetSize() || low >= high) return;
    int* rows = m_arrayRows.GetData();
    // The pivot is held as an item number, not a position, so the swaps below cannot change it.
    const int pivot = rows[(low + high) / 2];
    int i = low, j = high;
    do {
        // The bounds keep an owner's inconsistent comparison inside the rows.
        if (ascending) {
            while (i < high && CompareItems(rows[i], subItem, pivot, subItem) < 0) ++i;
            while (j > low && CompareItems(rows[j], subItem, pivot, subItem) > 0) --j;
        } else {
            while (i < high && CompareItems(rows[i], subItem, pivot, subItem) > 0) ++i;
            while (j > low && CompareItems(rows[j], subItem, pivot, subItem) < 0) --j;
        }
        if (i < j) std::swap(rows[i], rows[j]);
        // Both indexes move even when they meet, so every pass makes progress. Ascending over the
        // values 3, 1, 2 the pivot is 1: 3 and 1 change places, i becomes 1 and j 0, and just 3, 2
        // remain to be sorted.
        if (i <= j) {
            ++i;
            --j;
        }
    } while (i <= j);
    if (low < j) SortRows(subItem, low, j, ascending);
    if (i < high) SortRows(subItem, i, high, ascending);
}

// An insertion sort: the chain is detached and each child is linked back in its sorted place.
void CReportCtrl::SortTree(int subItem, HREPORTNODE h, BOOL ascending, BOOL recursive) {
    ReportTreeNode* node = Node(h);
    if (!node) return;
    HREPORTNODE child = node->firstChild;
    node->firstChild = 0;
    while (child) {
        // The next link is saved first, because LinkNode overwrites it.
        const HREPORTNODE next = Node(child)->next;
        if (recursive && Node(child)->firstChild) SortTree(subItem, child, ascending, recursive);
        LinkNode(subItem, h, RCTI_SORT, child, ascending);
        child = next;
    }
}

namespace {

// Reduces compare's result, of which only the sign is defined, to -1, 0 or 1.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares instead of subtracting: 2000000000 minus -2000000000 would overflow an int.
int CompareNumbers(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

int CReportCtrl::CompareItems(int item1, int subItem1, int item2, int subItem2) {
    // An owner's function replaces the built-in order completely and receives item numbers, not
    // rows.
    if (m_pCompareFunction) return m_pCompareFunction(item1, subItem1, item2, subItem2, m_pCompareContext);
    ReportCellView a, b;
    ReadCellFast(item1, subItem1, a);
    ReadCellFast(item2, subItem2, b);
    // Text decides as soon as one cell has any, then the check state, then the image. The
    // comparison goes character by character, so "10" sorts before "9".
    if (a.hasText || b.hasText) return Sign(a.text.compare(b.text));
    if (a.check >= 0 || b.check >= 0) return CompareNumbers(a.check, b.check);
    return CompareNumbers(a.image, b.image);
}

int CReportCtrl::CompareItemInfos(ReportItemInfo* a, ReportItemInfo* b) {
    const bool textA = a->text && a->text[0], textB = b->text && b->text[0];
    // A null text counts as empty, so an entry without text sorts before one with text.
    if (textA || textB)
        return Sign(std::u16string_view(a->text ? a->text : u"").compare(std::u16string_view(b->text ? b->text : u"")));
    const bool checks = ((a->mask | b->mask) & RCIF_CHECK) != 0;
    if (checks) return CompareNumbers(a->check, b->check);
    return CompareNumbers(a->image, b->image);
}

// ---- Searching -------------------------------------------------------------------------------

int CReportCtrl::FindItem(ReportFindInfo* find, int start) {
    if (IsOwnerData()) return 0;
    if (!find || GetSubItemCount() == 0) return -2;
    const int count = GetItemCount();
    const bool wrap = (find->flags & RCFI_WRAP) != 0;
    const int step = (find->flags & RCFI_UP) ? -1 : 1;
    // Brings a position past either end back into the cycle, or ends the search without wrap. -1
    // is left as it is: one step from there leads to item 0 going down, or to the last item going
    // up.
    const auto normalise = [&](int& i) {
        if (i >= count) {
            if (!wrap) return false;
            i = -1;
        } else if (i < -1) {
            if (!wrap) return false;
            i = count - 1;
        }
        return true;
    };
    const auto matches = [&](int i) {
        char16_t buffer[256] = {};
        ReportItemInfo info;
        info.mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_DATA;
        info.item = i;
        info.subItem = 0;
        info.text = buffer;
        info.textMax = 256;
        if (!GetItem(&info)) return false;
        if (find->flags & RCFI_TEXT) {
            // GetItem's returned mask is taken as what the cell really has; a text search passes
            // over cells without text.
            if (!(info.mask & RCIF_TEXT)) return false;
            // With the text flag but a null text, any cell that has text will do.
            if (find->text) {
                const std::u16string_view wanted(find->text), have(buffer);
                if (find->flags & RCFI_PARTIAL) {
                    // A partial match is a match at the start: "Rep" finds "Report" but not "My
                    // Report". Case counts.
                    if (have.substr(0, wanted.size()) != wanted) return false;
                } else if (have != wanted) {
                    return false;
                }
            }
        }
        if ((find->flags & RCFI_IMAGE) && (!(info.mask & RCIF_IMAGE) || info.image != find->image)) return false;
        if ((find->flags & RCFI_CHECK) && (!(info.mask & RCIF_CHECK) || info.check != find->check)) return false;
        if ((find->flags & RCFI_DATA) && info.data != find->data) return false;
        return true;
    };
    int i = start;
    if (!normalise(i)) return -2;
    // The start itself is tested first, so to go on after a hit the caller starts one further.
    // With 5 items, wrap and start 3, the positions are 3, 4, -1, 0, 1, 2, and the search ends on
    // returning to 3.
    const int first = i;
    do {
        if (matches(i)) return i;
        i += step;
        if (!normalise(i)) return -2;
    } while (i != first);
    return -2;
}

// ---- Copying ---------------------------------------------------------------------------------

CString CReportCtrl::GetItemAsText(int item, char16_t separator) {
    std::u16string out;
    for (int c = 0; c < GetColumnCount(); ++c) {
        // Goes through the shown columns in their order; fields without a column are left out.
        const int sub = GetColumnSubItem(c);
        char16_t buffer[256] = {};
        ReportItemInfo info;
        info.mask = RCIF_TEXT | RCIF_IMAGE | RCIF_CHECK | RCIF_STATE | RCIF_INDENT;
        info.item = item;
        info.subItem = sub;
        info.text = buffer;
        info.textMax = 256;
        std::u16string cell;
        // A cell that cannot be read stays empty but still gets its separator, so later columns
        // keep their place.
        if (GetItem(&info)) {
            if (info.mask & RCIF_TEXT) {
                cell = buffer;
                // A separator inside the text would look like an extra column, so it becomes a
                // space.
                std::replace(cell.begin(), cell.end(), separator, u' ');
            } else if (info.mask & RCIF_IMAGE) {
                cell = plat::FromUtf8(std::to_string(info.image));
            } else if (info.mask & RCIF_CHECK) {
                cell = plat::FromUtf8(std::to_string(info.check));
            }
            if (c == 0 && IsTree() && info.indent >= 0) {
                // Two spaces for each level below the first, then one mark: an expanded parent at
                // indent 3 gets four spaces and '-', a childless item a space in place of the
                // mark.
                std::u16string prefix(static_cast<size_t>(std::max(info.indent - 1, 0)) * 2, u' ');
                prefix += (info.state & RCIS_EXPANDEDPARENT) ? u'-' : (info.state & RCIS_COLLAPSEDPARENT) ? u'+' : u' ';
                cell = prefix + cell;
            }
        }
        out += cell;
        out += c + 1 < GetColumnCount() ? std::u16string(1, separator) : std::u16string(u"\r\n");
    }
    return CString(out);
}

BOOL CReportCtrl::CopyToClipboard() {
    if (!::OpenClipboard(m_hWnd)) return FALSE;
    // Emptying makes this window the clipboard's owner, which has to happen before data is set.
    if (!::EmptyClipboard()) {
        ::CloseClipboard();
        return FALSE;
    }
    std::vector<int> rows;
    for (int item : m_listSelection) {
        const int row = GetItemIndex(item);
        // Selected items without a row, such as those under a collapsed parent, are not copied.
        if (row >= 0) rows.push_back(row);
    }
    // The selection list need not follow the screen; sorting by row gives the text from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    std::u16string text;
    for (int row : rows) text += GetItemAsText(GetRowItem(row), u'\t').Str();
    BOOL copied = FALSE;
    // With nothing to copy the result is FALSE, and the clipboard has been emptied by then.
    if (!rows.empty()) {
        // Counts the closing zero: "ab" with its line end is 4 characters, so 10 bytes.
        const size_t bytes = (text.size() + 1) * sizeof(char16_t);
        if (HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (auto* p = static_cast<char16_t*>(::GlobalLock(block))) {
                std::copy(text.begin(), text.end(), p);
                p[text.size()] = 0;
                ::GlobalUnlock(block);
                copied = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
            }
            // Once SetClipboardData succeeds the system owns the block; it is freed here only when
            // that did not happen.
            if (!copied) ::GlobalFree(block);
        }
    }
    ::CloseClipboard();
    return copied;
}
