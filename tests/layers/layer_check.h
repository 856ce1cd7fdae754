// The layer rule: a file includes headers of its own target and of the
// targets its target links, directly or through their links, never of a
// library beside or above it. The build writes the link graph (targets with
// their folders, links, source files) and this reads it and checks files.
#pragma once

#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

struct Graph {
  std::map<std::string, std::string> folder;                // target -> folder from the top
  std::map<std::string, std::set<std::string>> links;       // target -> targets it links
  std::vector<std::pair<std::string, std::string>> sources; // target, file from the top
};

// Reads "target NAME FOLDER", "link NAME OTHER" and "source NAME FILE" lines;
// false with a message on a line it cannot read.
bool ReadGraph(std::istream& in, Graph* graph, std::string* error);

// The target itself and every target it reaches through its links.
std::set<std::string> Reachable(const Graph& graph, const std::string& target);

// The targets defined in the deepest folder that holds PATH (a path from
// the top of the tree); none when no target's folder holds it.
std::vector<std::string> Owners(const Graph& graph, const std::string& path);

struct Violation {
  std::string file;
  int line = 0;
  std::string header;
  std::string owner;  // one of the header's targets
};

// Checks the quoted includes of TEXT, the contents of FILE, compiled for
// the targets in USERS (any one of which may reach the header). An include
// is resolved from the top of the tree, else from the file's own folder
// (EXISTS answers whether a path from the top is a file).
template <typename Exists>
std::vector<Violation> CheckFile(const Graph& graph, const std::vector<std::string>& users,
                                 const std::string& file, const std::string& text, Exists exists);

std::vector<std::string> QuotedIncludes(const std::string& text, std::vector<int>* lines);

template <typename Exists>
std::vector<Violation> CheckFile(const Graph& graph, const std::vector<std::string>& users,
                                 const std::string& file, const std::string& text, Exists exists) {
  std::set<std::string> reach;
  for (const std::string& user : users) {
    std::set<std::string> more = Reachable(graph, user);
    reach.insert(more.begin(), more.end());
  }
  std::vector<Violation> found;
  std::vector<int> lines;
  std::vector<std::string> headers = QuotedIncludes(text, &lines);
  std::string folder = file.substr(0, file.find_last_of('/') + 1);
  for (size_t i = 0; i < headers.size(); ++i) {
    std::string path = headers[i];
    if (!exists(path) && exists(folder + path)) path = folder + path;
    std::vector<std::string> owners = Owners(graph, path);
    if (owners.empty()) continue;
    bool reached = false;
    for (const std::string& owner : owners) reached = reached || reach.count(owner) != 0;
    if (!reached) found.push_back({file, lines[i], headers[i], owners.front()});
  }
  return found;
}

}  // namespace layers
