// SPDX-License-Identifier: MIT
// The listing as JSON: row cells, typed facts and parsed blob records.
#include "tools/tarnwick-cli/listing_json.h"

#include "app/report/blob_fields.h"
#include "tools/tarnwick-cli/text.h"

namespace tarnwick::cli {
namespace {

Json Optional(const auto& value) { return value ? Json(*value) : Json(nullptr); }

Json BlobJson(const NlaBlobInfo* record) {
  const DWORD type = BlobType(record);
  Json fields = Json::object();
  switch (type) {
    case NLA_RAW_DATA:
    case NLA_802_1X_LOCATION:
      fields["text"] = BlobText(record, NLA_DATA_TEXT_OFFSET);
      break;
    case NLA_INTERFACE:
      fields["interfaceType"] = FirstDataWord(record);
      fields["speed"] = SecondDataWord(record);
      fields["adapterName"] = BlobText(record, NLA_INTERFACE_ADAPTER_NAME_OFFSET);
      break;
    case NLA_CONNECTIVITY:
      fields["connectivity"] = FirstDataWord(record);
      fields["internet"] = SecondDataWord(record);
      break;
    case NLA_ICS:
      fields["speed"] = FirstDataWord(record);
      fields["interfaceType"] = SecondDataWord(record);
      fields["state"] = ThirdDataWord(record);
      fields["machineName"] = ToUtf8(BlobIcsName(record, NLA_ICS_MACHINE_NAME_OFFSET));
      fields["sharedAdapterName"] = ToUtf8(BlobIcsName(record, NLA_ICS_SHARED_ADAPTER_NAME_OFFSET));
      break;
    default:
      break;
  }
  Json blob = Json::object();
  blob["type"] = BlobTypeName(type);
  blob["headerType"] = type;
  blob["fields"] = std::move(fields);
  return blob;
}

}  // namespace

Json FactsJson(const NetworkFacts& facts) {
  Json interfaces = Json::array();
  for (const InterfaceFacts& member : facts.interfaces) {
    interfaces.push_back({{"name", member.name}, {"type", member.type}, {"speed", member.speed}});
  }
  Json json = Json::object();
  json["name"] = Optional(facts.name);
  json["interfaces"] = std::move(interfaces);
  json["connectivity"] = Optional(facts.connectivity);
  json["internet"] = Optional(facts.internet);
  return json;
}

// Members are moved in one by one: a braced list would copy every value.
Json ListingJson(const Listing& listing) {
  Json networks = Json::array();
  networks.get_ref<Json::array_t&>().reserve(listing.networks.size());
  for (std::size_t i = 0; i < listing.networks.size(); ++i) {
    const NetworkInfo& entry = listing.networks[i];
    const NetworkRowCells& cells = listing.rows[i];
    Json network = Json::object();
    network["name"] = cells.name ? Json(ToUtf8(*cells.name)) : Json(nullptr);
    network["status"] = ToUtf8(cells.internetStatus);
    network["type"] = ToUtf8(cells.type);
    Json facts = FactsJson(FactsOf(entry));
    for (const char* key : {"interfaces", "connectivity", "internet"}) {
      network[key] = std::move(facts[key]);
    }
    Json blobs = Json::array();
    for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
      blobs.push_back(BlobJson(record.get()));
    }
    network["blobs"] = std::move(blobs);
    networks.push_back(std::move(network));
  }
  Json document = Json::object();
  document["version"] = kJsonVersion;
  document["networks"] = std::move(networks);
  document["report"] = ToUtf8(listing.report);
  return document;
}

std::string DumpJson(const Json& document, bool pretty) {
  return document.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
