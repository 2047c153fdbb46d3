// The library screens' shared song operations (see songLibrary.h).
#include "songLibrary.h"

#include "arrangementPlayer.h"
#include "coreControl.h"
#include "dataManager.h"
#include "mainView.h"
#include "playingView.h"
#include "recordset.h"
#include "widgets/messageView.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Loads arrangements from the database, hands them to the playing view and answers questions about
// songs in play. PlayFromLibrary reloads a list row in full and passes it to PlayArrangement,
// which checks the song's files before queueing. IsSongInPlay combines the player's current
// arrangement with the playing list, and KeepOneDefaultPerSong thins a list to one arrangement per
// song. The main view, playing view and player may be absent, so each is tested before use.
ClsPointer<ClsArrangement> LoadOne(const ClsDataCondition& where, bool user)
{
    ClsArrangementSet set(false);
    set.setInclude(true, user);
    if (!set.Load(where))
        return {};
    ClsPointer<ClsArrangement> first;
    if (auto* node = set.GetFirst()) {
        first = node->m_value;
        set.EndIteration();
    }
    return first;
}

}  // namespace

ClsPointer<ClsArrangement> LoadFullArrangement(long long idArrangement)
{
    ClsString where;
    where.Format("id = %lld", idArrangement);
    return LoadOne(ClsDataCondition(where), true);
}

ClsPointer<ClsArrangement> LoadDefaultArrangement(long long idSong)
{
    ClsString where;
    where.Format("idSong = %lld", idSong);
    return LoadOne(ClsDataCondition(where), false);
}

bool PlayFromLibrary(const ClsPointer<ClsArrangementSimple>& arrangement)
{
    if (arrangement.IsNull())
        return false;
    ClsPointer<ClsArrangement> full = LoadFullArrangement(arrangement->m_id);
    if (full.IsNull() || full->m_pSong.IsNull())
        return false;
    // The list row's own song object goes along because the reloaded arrangement has another one,
    // and both must show a lost download.
    return PlayArrangement(full, "Some songs files are missing. Please download again from the Velmora store.",
                           arrangement->m_pSong.GetData());
}

// The result reflects the null and file checks alone: it is true even when there is no playing
// view or AddArrangement declines.
bool PlayArrangement(ClsPointer<ClsArrangement>& arrangement, const char* missing, ClsSongSimple* listed)
{
    if (arrangement.IsNull() || arrangement->m_pSong.IsNull())
        return false;
    ClsSong& song = *arrangement->m_pSong;
    if (!song.filesOK(g_directoryContent)) {
        // The stored song and the listed copy are both changed before the announcement, so whoever
        // reacts to it finds the new flag.
        song.downloaded = false;
        song.Update();
        if (listed != nullptr)
            listed->downloaded = false;
        AnnounceSongChange();
        ClsMessageView::Show("Error", "%s", missing);
        return false;
    }
    if (ClsPlayingView::s_pSingleton != nullptr && ClsPlayingView::s_pSingleton->AddArrangement(arrangement) &&
        !ClsMainView::s_pMain.IsNull())
        ClsMainView::s_pMain->ShowPlaying();
    return true;
}

bool IsSongInPlay(long long idSong)
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    // With the player neither playing, pausing nor showing, the answer is false even for a song
    // that waits in the playing list.
    if (player == nullptr || !(player->isPlaying() || player->isPausing() || player->isShowing()))
        return false;
    const ClsPointer<ClsArrangement>& current = player->currentArrangement();
    return (!current.IsNull() && current->idSong == idSong) || IsSongInPlayingList(idSong);
}

bool IsSongInPlayingList(long long idSong)
{
    if (ClsPlayingView::s_pSingleton == nullptr)
        return false;
    for (const auto& group : ClsPlayingView::s_pSingleton->List().Queue().Rows()) {
        for (const ClsPlayingQueueRow& row : group) {
            if (!row.m_pArrangement.IsNull() && row.m_pArrangement->idSong == idSong)
                return true;
        }
    }
    return false;
}

// Among arrangements of one song, one with rows in ArrangementSections wins, then the highest id.
// With 12, 15 and 9 for a song and sections only for 9, 9 stays; with sections for none of them,
// 15 stays. Entries must not be null, as they are dereferenced unchecked.
void KeepOneDefaultPerSong(ClsArrangementSimpleList& list)
{
    using Node = ClsList<ClsPointer<ClsArrangementSimple>>::Node;
    std::unordered_map<long long, Node*> first;
    first.reserve(list.GetCount());
    std::unordered_map<long long, std::vector<Node*>> twice;
    for (Node* node = list.GetHead(); node != nullptr; node = node->m_next) {
        const auto [seen, fresh] = first.emplace(node->m_value->idSong, node);
        if (fresh)
            continue;
        std::vector<Node*>& nodes = twice[node->m_value->idSong];
        // The song's first node was only noted in the map, so it joins the group once a second one
        // turns up.
        if (nodes.empty())
            nodes.push_back(seen->second);
        nodes.push_back(node);
    }
    // Without duplicates the query is skipped, which also keeps an empty IN list out of the SQL.
    if (twice.empty())
        return;
    ClsString ids;
    for (const auto& [song, nodes] : twice)
        for (const Node* node : nodes) {
            ClsString id;
            id.Format(ids.IsEmpty() ? "%lld" : ",%lld", node->m_value->m_id);
            ids += id;
        }
    std::unordered_set<long long> playing;
    ClsRecordset recordset;
    const ClsString sql = "SELECT DISTINCT idArrangement FROM ArrangementSections WHERE idArrangement IN (" + ids + ")";
    // If the query cannot be prepared, the set stays empty and the highest id decides alone.
    if (recordset.Prepare(sql))
        while (recordset.GetNextRow(true)) {
            long long id = 0;
            recordset.GetColumn(0, id);
            playing.insert(id);
        }
    auto better = [&](const ClsArrangementSimple& a, const ClsArrangementSimple& b) {
        const bool aPlays = playing.count(a.m_id) != 0;
        const bool bPlays = playing.count(b.m_id) != 0;
        return aPlays != bPlays ? aPlays : a.m_id > b.m_id;
    };
    for (const auto& [song, nodes] : twice) {
        Node* kept = nodes[0];
        for (Node* node : nodes)
            if (better(*node->m_value, *kept->m_value))
                kept = node;
        // Removal waits until the winner is known, since the comparisons read through the nodes;
        // each node belongs to one group only, so none is removed twice.
        for (Node* node : nodes)
            if (node != kept)
                list.Remove(node);
    }
}

void AnnounceSongChange() { ClsDataManager::GetSingleton()->OnChangeSong(); }

// Null when the view has no parent or its parent is not a stack.
ClsStackView* ParentStack(const ClsView& view) { return dynamic_cast<ClsStackView*>(view.GetParent().GetData()); }

ClsStackView* MainStack()
{
    return ClsMainView::s_pMain.IsNull() ? nullptr : &ClsMainView::s_pMain->Panel();
}

void EnsureHandle(ClsView& view)
{
    // A view that already has a handle keeps it, so repeated calls change nothing.
    if (!view.GetThis().IsNull())
        return;
    ClsPointer<ClsView> self;
    self.Attach(&view);
    view.SetThis(self);
}
