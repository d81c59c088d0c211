/*
 * Remembers the latest sizing values per instrument in four maps behind one mutex. Storing
 * overwrites the earlier value; reading gives a copy, or nullopt when nothing was stored, so a
 * result stays valid while another thread writes.
 */
#include "core/data_snapshot.h"

namespace corvane {

namespace {

// Takes no lock: the caller must hold _mutex until the copy is made.
template<class Map, class Key> std::optional<typename Map::mapped_type> find_in(const Map& map, const Key& key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

} // namespace

void SizingMemory::remember_ct_val(const std::string& inst_id, double ct_val)
{
    std::lock_guard lock(_mutex);
    _ct_vals[inst_id] = ct_val;
}

std::optional<double> SizingMemory::ct_val(const std::string& inst_id) const
{
    std::lock_guard lock(_mutex);
    return find_in(_ct_vals, inst_id);
}

void SizingMemory::remember_levers(const std::string& inst_id, const std::string& margin_mode, Levers levers)
{
    std::lock_guard lock(_mutex);
    // Cross and isolated leverages of one instrument are separate entries; storing one leaves the
    // other as it was.
    _levers[{ inst_id, margin_mode }] = levers;
}

std::optional<SizingMemory::Levers> SizingMemory::levers(
    const std::string& inst_id, const std::string& margin_mode) const
{
    std::lock_guard lock(_mutex);
    return find_in(_levers, std::pair(inst_id, margin_mode));
}

void SizingMemory::remember_spot_rules(const std::string& inst_id, SpotRules rules)
{
    std::lock_guard lock(_mutex);
    // The three rules are replaced together, so a reader never gets a mix of two fetches.
    _spot_rules[inst_id] = rules;
}

std::optional<SizingMemory::SpotRules> SizingMemory::spot_rules(const std::string& inst_id) const
{
    std::lock_guard lock(_mutex);
    return find_in(_spot_rules, inst_id);
}

void SizingMemory::remember_quote_lot_sz(const std::string& inst_id, double quote_lot_sz)
{
    std::lock_guard lock(_mutex);
    _quote_lot_szs[inst_id] = quote_lot_sz;
}

std::optional<double> SizingMemory::quote_lot_sz(const std::string& inst_id) const
{
    std::lock_guard lock(_mutex);
    return find_in(_quote_lot_szs, inst_id);
}

} // namespace corvane
