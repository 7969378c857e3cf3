/*
 * Turns one GetManagedObjects reply into plain records and picks from them the characteristics to
 * listen on and write to. Reading walks the object dictionary once, copies the strings out of the
 * GVariant and sorts each list by path. Picking then scans those lists in order, so the sorting is
 * what makes its first match repeatable.
 */
#include "bluetooth/bluez_objects.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// The string is copied before the unref, because g_variant_get_string points into `v`. A missing
// key and a value of another type both give nullopt.
std::optional<std::string> text(GVariant* props, const char* key, const GVariantType* type) {
  GVariant* v = g_variant_lookup_value(props, key, type);
  if (!v) return std::nullopt;
  std::string out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

bool flag(GVariant* props, const char* key) {
  gboolean out = FALSE;
  return g_variant_lookup(props, key, "b", &out) && out;
}

std::vector<std::string> texts(GVariant* props, const char* key) {
  std::vector<std::string> out;
  GVariant* v = g_variant_lookup_value(props, key, G_VARIANT_TYPE_STRING_ARRAY);
  if (!v) return out;
  gsize n = 0;
  // g_variant_get_strv allocates only the array; its strings still belong to `v`. So they are
  // copied first, and g_free releases the array alone.
  const gchar** items = g_variant_get_strv(v, &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
  g_free(items);
  g_variant_unref(v);
  return out;
}

template <class T>
void sortByPath(std::vector<T>& items) {
  std::sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.path < b.path; });
}

}  // namespace

// Changes A to Z alone and ignores the locale, so other UTF-8 bytes pass unchanged; "180D" becomes
// "180d".
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool BluezCharacteristic::has(const char* wanted) const {
  return std::find(flags.begin(), flags.end(), wanted) != flags.end();
}

// The pointer leads into `devices`, so it lasts only until that vector changes or the BluezObjects
// goes away.
const BluezDevice* BluezObjects::device(const std::string& path) const {
  for (const auto& d : devices) {
    if (d.path == path) return &d;
  }
  return nullptr;
}

BluezObjects readBluezObjects(GVariant* reply) {
  BluezObjects out;
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) return out;
  GVariant* objects = g_variant_get_child_value(reply, 0);
  GVariantIter it;
  g_variant_iter_init(&it, objects);
  const gchar* path = nullptr;
  GVariant* ifaces = nullptr;
  // `&o` lends the path from `objects`, while `@` hands over a new reference to the interface
  // dictionary, which each round must unref. That is why `objects` is released only after the
  // loop.
  while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &ifaces)) {
    GVariant* p = nullptr;
    if ((p = g_variant_lookup_value(ifaces, kAdapterIface, G_VARIANT_TYPE_VARDICT))) {
      out.adapters.push_back({path, flag(p, "Powered")});
      g_variant_unref(p);
    }
    if ((p = g_variant_lookup_value(ifaces, kDeviceIface, G_VARIANT_TYPE_VARDICT))) {
      BluezDevice d;
      d.path = path;
      d.adapter = text(p, "Adapter", G_VARIANT_TYPE_OBJECT_PATH).value_or("");
      d.address = text(p, "Address", G_VARIANT_TYPE_STRING).value_or("");
      d.name = text(p, "Name", G_VARIANT_TYPE_STRING);
      for (auto& u : texts(p, "UUIDs")) d.uuids.push_back(lowerAscii(std::move(u)));
      d.connected = flag(p, "Connected");
      d.servicesResolved = flag(p, "ServicesResolved");
      out.devices.push_back(std::move(d));
      g_variant_unref(p);
    }
    if ((p = g_variant_lookup_value(ifaces, kGattServiceIface, G_VARIANT_TYPE_VARDICT))) {
      out.services.push_back({path, text(p, "Device", G_VARIANT_TYPE_OBJECT_PATH).value_or(""),
                              lowerAscii(text(p, "UUID", G_VARIANT_TYPE_STRING).value_or(""))});
      g_variant_unref(p);
    }
    if ((p = g_variant_lookup_value(ifaces, kGattCharIface, G_VARIANT_TYPE_VARDICT))) {
      out.characteristics.push_back({path, text(p, "Service", G_VARIANT_TYPE_OBJECT_PATH).value_or(""),
                                     lowerAscii(text(p, "UUID", G_VARIANT_TYPE_STRING).value_or("")),
                                     texts(p, "Flags")});
      g_variant_unref(p);
    }
    g_variant_unref(ifaces);
  }
  g_variant_unref(objects);
  sortByPath(out.adapters);
  sortByPath(out.devices);
  sortByPath(out.services);
  sortByPath(out.characteristics);
  return out;
}

// UUIDs are compared exactly, so `serviceUuid` must come in lower case like the records. Notify
// and write are chosen independently: one characteristic may fill both, and either may stay empty.
// If char0011 has notify and char0014 has notify and write, notify is char0011 and write is
// char0014.
BluezPick pickCharacteristics(const BluezObjects& objects, const std::string& devicePath,
                              const std::string& serviceUuid) {
  BluezPick pick;
  for (const auto& service : objects.services) {
    if (service.device != devicePath || service.uuid != serviceUuid) continue;
    for (const auto& c : objects.characteristics) {
      if (c.service != service.path) continue;
      if (!pick.notify && c.has("notify")) pick.notify = c;
      if (!pick.write && (c.has("write") || c.has("write-without-response"))) {
        pick.write = c;
        pick.withoutResponse = c.has("write-without-response");
      }
    }
  }
  return pick;
}

}  // namespace velmora
