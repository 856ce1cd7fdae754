/*
 * Turns the link graph's lines into a Graph and answers the questions CheckFile combines: which
 * targets a user reaches, which targets own a header's path, and which headers a text names in
 * quotes. The queries take the graph as it stands, so ReadGraph has to succeed first. Paths are
 * compared as plain text with forward slashes.
 */
#include "layer_check.h"

#include <sstream>

namespace layers {

bool ReadGraph(std::istream& in, Graph* graph, std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string kind, name, value, extra;
    // A surplus word is refused like a missing one, so a path with a space in it fails here
    // instead of being cut short.
    if (!(words >> kind >> name >> value) || (words >> extra)) {
      *error = "line " + std::to_string(number) + ": expected three words: " + line;
      return false;
    }
    if (kind == "target") {
      graph->folder[name] = value;
    } else if (kind == "link") {
      graph->links[name].insert(value);
    } else if (kind == "source") {
      graph->sources.emplace_back(name, value);
    } else {
      *error = "line " + std::to_string(number) + ": unknown kind " + kind;
      return false;
    }
  }
  return true;
}

std::set<std::string> Reachable(const Graph& graph, const std::string& target) {
  std::set<std::string> seen{target};
  std::vector<std::string> pending{target};
  while (!pending.empty()) {
    std::string next = pending.back();
    pending.pop_back();
    auto it = graph.links.find(next);
    if (it == graph.links.end()) continue;
    for (const std::string& link : it->second) {
      // insert tells whether the name is new, so a target is queued once and links that form a
      // circle still end.
      if (seen.insert(link).second) pending.push_back(link);
    }
  }
  return seen;
}

std::vector<std::string> Owners(const Graph& graph, const std::string& path) {
  std::vector<std::string> owners;
  size_t best = 0;
  for (const auto& [target, folder] : graph.folder) {
    // The slash keeps "base" from owning "base2/a.h".
    std::string prefix = folder.empty() ? folder : folder + "/";
    if (folder.empty() || path.compare(0, prefix.size(), prefix) != 0) continue;
    // For platform/gfx/d.h, "platform/" scores 9 and "platform/gfx/" 13, so the deeper one clears
    // the list; targets sharing a folder tie and all stay.
    if (prefix.size() > best) {
      best = prefix.size();
      owners.clear();
    }
    if (prefix.size() == best) owners.push_back(target);
  }
  return owners;
}

std::vector<std::string> QuotedIncludes(const std::string& text, std::vector<int>* lines) {
  std::vector<std::string> headers;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    size_t open = line.find_first_not_of(" \t", at + 7);
    if (open == std::string::npos || line[open] != '"') continue;
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) continue;
    headers.push_back(line.substr(open + 1, close - open - 1));
    // Pushed together with its header, so lines[i] belongs to headers[i].
    lines->push_back(number);
  }
  return headers;
}

}  // namespace layers
