// Transitions: storage, their two JSON forms and the building of chains (see transition.h).
#include "transition.h"

#include "client.h"
#include "state.h"

// Moves transitions between table rows, JSON and the chains held by the states. This column list
// serves the table and the object form of the JSON, while the compact array is written by hand, so
// FromJson and ToJson must agree on its five positions. AddToChain only appends, so rows have to
// be handed to it in ascending sequence.
const ClsDataTable<ClsTransition> ClsTransition::s_table("Transitions", {
    {"fromState", &ClsTransition::fromState},
    {"toSection", &ClsTransition::toSection},
    {"state", &ClsTransition::state},
    {"sequence", &ClsTransition::sequence, eFieldInteger},
});

namespace {

// Build 221 gets objects and build 222 arrays; so does a build of 0.
bool WantsObjectForm()
{
    long build = ClsClient::GetCurrentClient()->buildVersion;
    return build >= 1 && build <= 221;
}

} // namespace

bool ClsTransition::FromJson(const ClsJson& json)
{
    if (json.GetType() == ClsJson::eObject)
        return ClsDataObject::FromJson(json);
    // An array of another length is skipped without failing, so the record keeps its values.
    if (json.GetType() != ClsJson::eArray || json.GetCount() != 5)
        return true;
    RetrieveJsonId(m_id, json[0]);
    RetrieveJsonId(fromState, json[1]);
    RetrieveJsonId(toSection, json[2]);
    RetrieveJsonId(state, json[3]);
    RetrieveJsonId(sequence, json[4]);
    return true;
}

bool ClsTransition::ToJson(ClsJson& json) const
{
    if (WantsObjectForm())
        return ClsDataObject::ToJson(json);
    json = CreateJsonArray();
    json.SetCount(5);
    json[0] = CreateJsonId(m_id);
    json[1] = CreateJsonId(fromState);
    json[2] = CreateJsonId(toSection);
    json[3] = CreateJsonId(state);
    json[4] = CreateJsonInteger(static_cast<long>(sequence));
    return true;
}

bool ClsTransition::AddToChain(const ClsStateSet& states) const
{
    const auto* from = states.Lookup(fromState);
    const auto* to = states.Lookup(state);
    // Both states are checked before a chain is made, so a failure leaves no empty chain behind.
    if (from == nullptr || to == nullptr || from->m_value.IsNull())
        return false;
    auto& chains = from->m_value->transitions;
    auto* chain = chains.Lookup(toSection);
    if (chain == nullptr) {
        chains.Insert(toSection, ClsStateChain());
        // Looked up again to append to the chain stored in the map, not to the temporary passed to
        // Insert.
        chain = chains.Lookup(toSection);
    }
    return chain->m_value.AddTail(to->m_value) != nullptr;
}

bool ClsTransition::Upgrade(long from, long to)
{
    // The table has kept its first layout, so later versions have nothing to do here.
    if (from == 0 && to == 1)
        return ClsDataExecute({"CREATE TABLE Transitions (id INTEGER PRIMARY KEY,fromState INTEGER NOT NULL,toSection "
                               "INTEGER NOT NULL,state INTEGER NOT NULL,sequence INTEGER NOT NULL,FOREIGN "
                               "KEY(fromState) REFERENCES States(id),FOREIGN KEY(toSection) REFERENCES "
                               "Sections(id),FOREIGN KEY(State) REFERENCES States(id))"});
    return true;
}
