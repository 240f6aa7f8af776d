// SPDX-License-Identifier: MIT
// The listing as JSON: row cells, typed facts and parsed blob records.
#include "tools/tarnwick-cli/listing_json.h"

#include "app/report/blob_fields.h"
#include "app/report/network_row.h"
#include "tools/tarnwick-cli/json_writer.h"
#include "tools/tarnwick-cli/network_facts.h"
#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {
namespace {

// Streams a listing into a JsonWriter as one document, without building a tree first.
// WriteListingJson opens the outer object and walks the networks for their cells, facts and blob
// records; Report then walks them again for the text. The helpers share the one writer, so the
// order of calls is the order of members, and each Begin needs its End before the caller writes
// on. Network, Blob and BlobFields write a whole object where the caller has placed a key or an
// array, while Facts and Report add members to the object already open.
void Member(JsonWriter& json, std::string_view key, std::uint64_t value) {
  json.Key(key);
  json.Number(value);
}

void Member(JsonWriter& json, std::string_view key, std::string_view value) {
  json.Key(key);
  json.String(value);
}

// The same data word means different things by type: the first is the interface type in an
// NLA_INTERFACE record but the speed in an NLA_ICS one. A type without a case gives an empty
// object, so "fields" is present for every record.
void BlobFields(const NlaBlobInfo* record, DWORD type, JsonWriter& json) {
  json.BeginObject();
  switch (type) {
    case NLA_RAW_DATA:
    case NLA_802_1X_LOCATION:
      Member(json, "text", BlobText(record, NLA_DATA_TEXT_OFFSET));
      break;
    case NLA_INTERFACE:
      Member(json, "interfaceType", FirstDataWord(record));
      Member(json, "speed", SecondDataWord(record));
      Member(json, "adapterName", BlobText(record, NLA_INTERFACE_ADAPTER_NAME_OFFSET));
      break;
    case NLA_CONNECTIVITY:
      Member(json, "connectivity", FirstDataWord(record));
      Member(json, "internet", SecondDataWord(record));
      break;
    case NLA_ICS:
      Member(json, "speed", FirstDataWord(record));
      Member(json, "interfaceType", SecondDataWord(record));
      Member(json, "state", ThirdDataWord(record));
      Member(json, "machineName", ToUtf8(BlobIcsName(record, NLA_ICS_MACHINE_NAME_OFFSET)));
      Member(json, "sharedAdapterName",
             ToUtf8(BlobIcsName(record, NLA_ICS_SHARED_ADAPTER_NAME_OFFSET)));
      break;
    default:
      break;
  }
  json.EndObject();
}

void Blob(const NlaBlobInfo* record, JsonWriter& json) {
  const DWORD type = BlobType(record);
  json.BeginObject();
  Member(json, "type", BlobTypeName(type));
  // The number is kept beside the name because types without a name of their own all read "other".
  Member(json, "headerType", type);
  json.Key("fields");
  BlobFields(record, type, json);
  json.EndObject();
}

// The facts, and the prefixes from the entry itself (no strings made).
void Facts(const NetworkFacts& facts, const NetworkInfo& entry, JsonWriter& json) {
  json.Key("interfaces");
  json.BeginArray();
  for (const InterfaceFacts& member : facts.interfaces) {
    json.BeginObject();
    Member(json, "name", member.name);
    Member(json, "type", member.type);
    Member(json, "speed", member.speed);
    json.EndObject();
  }
  json.EndArray();
  json.Key("connectivity");
  if (facts.connectivity) json.String(*facts.connectivity);
  else json.Null();
  json.Key("internet");
  // The test is for presence, not for the value: a known false is written as false, and only an
  // unknown state becomes null.
  if (facts.internet) json.Bool(*facts.internet);
  else json.Null();
  json.Key("prefixes");
  json.BeginArray();
  // Network asks FactsOf for no prefixes, so facts.prefixes is empty here and the entry has to be
  // walked instead.
  ForEachPrefix(entry, [&](std::string_view prefix) { json.String(prefix); });
  json.EndArray();
  // Unlike connectivity and internet, which become null, these two members are left out when
  // absent, so a reader must test for the key.
  if (facts.reachability) Member(json, "reachability", *facts.reachability);
  if (facts.portal) Member(json, "portal", *facts.portal);
}

void Network(const NetworkInfo& entry, const NetworkRowCells& cells,
             const std::optional<ReachabilityStates>& states, bool containerPort,
             JsonWriter& json) {
  json.BeginObject();
  json.Key("name");
  if (cells.name) json.String(ToUtf8(*cells.name));
  else json.Null();
  Member(json, "status", ToUtf8(cells.internetStatus));
  Member(json, "type", ToUtf8(cells.type));
  Facts(FactsOf(entry, states, false), entry, json);
  // Written only when true; a missing member means false.
  if (containerPort) {
    json.Key("containerPort");
    json.Bool(true);
  }
  json.Key("blobs");
  json.BeginArray();
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) Blob(record.get(), json);
  json.EndArray();
  json.EndObject();
}

// The report pane's text, entry by entry: each entry's lines end with CR LF,
// so converting them one entry at a time gives the text that converting the
// whole report would. The pane's text ends at a NUL, as the whole would.
void Report(const NetworkList& networks, JsonWriter& json) {
  json.Key("report");
  json.BeginString();
  ReportText lines;
  for (const NetworkInfo& entry : networks) {
    lines.clear();
    AppendEntryReport(entry, &lines);
    const std::size_t nul = lines.find('\0');
    // Text "ab", NUL, "cd" is cut to "ab". The position in nul outlives the cut, and the check at
    // the loop's end uses it to leave out all later entries too.
    if (nul != ReportText::npos) lines.resize(nul);
    if (IsValidUtf8(lines)) {
      json.StringPart(lines);  // the round trip through UTF-16 changes nothing
    } else {
      json.StringPart(ToUtf8(ReportToDisplayText(lines).get()));
    }
    if (nul != ReportText::npos) break;
  }
  json.EndString();
}

}  // namespace

void WriteListingJson(const Listing& listing, JsonWriter& json) {
  json.BeginObject();
  Member(json, "version", kJsonVersion);
  json.Key("networks");
  json.BeginArray();
  // The loop counts because IsContainerPort takes the entry's index in the listing.
  for (std::size_t i = 0; i < listing.networks.size(); ++i) {
    Network(listing.networks[i], RowCellsOf(listing.networks[i]), listing.reachability,
            IsContainerPort(listing, i), json);
  }
  json.EndArray();
  Report(listing.networks, json);
  json.EndObject();
}

}  // namespace tarnwick::cli
