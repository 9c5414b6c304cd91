// A well-formedness check for the XML the program writes (SVG pictures).
#pragma once

#include <string>
#include <vector>

namespace kwtest {

// A well-formedness check of the XML this writer makes: the declaration,
// then elements that nest, attributes in double quotes, text without '<'
// and with only the five entities. Returns the texts of the elements.
inline std::vector<std::string> xmltexts(const std::string& xml, std::string& error) {
  std::vector<std::string> texts, open;
  std::size_t p = 0;
  auto entitiesok = [](const std::string& s) {
    for (std::size_t i = s.find('&'); i != std::string::npos; i = s.find('&', i + 1)) {
      bool ok = false;
      for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        ok = ok || s.compare(i, std::string(e).size(), e) == 0;
      if (!ok) return false;
    }
    return true;
  };
  if (!xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) error = "declaration";
  p = xml.find("?>") + 2;
  while (error.empty() && p < xml.size()) {
    const std::size_t lt = xml.find('<', p);
    const std::string text = xml.substr(p, lt == std::string::npos ? std::string::npos : lt - p);
    if (!entitiesok(text) || text.find('>') != std::string::npos) error = "text " + text;
    if (lt == std::string::npos) {
      if (text.find_first_not_of(" \n") != std::string::npos) error = "text after the root";
      break;
    }
    if (!open.empty() && !text.empty()) texts.push_back(text);
    const std::size_t gt = xml.find('>', lt);
    if (gt == std::string::npos) {
      error = "unclosed tag";
      break;
    }
    std::string tag = xml.substr(lt + 1, gt - lt - 1);
    p = gt + 1;
    if (tag.starts_with("/")) {
      if (open.empty() || open.back() != tag.substr(1)) error = "closing " + tag;
      else open.pop_back();
      if (open.empty() && xml.find('<', p) != std::string::npos) error = "second root";
      continue;
    }
    const bool empty = tag.ends_with("/");
    if (empty) tag.pop_back();
    const std::string name = tag.substr(0, tag.find(' '));
    // Attributes: name="value" pairs, values without '<' or '"'.
    std::size_t a = name.size();
    while (error.empty() && a < tag.size()) {
      if (tag[a] == ' ') {
        a++;
        continue;
      }
      const std::size_t eq = tag.find("=\"", a);
      const std::size_t end = eq == std::string::npos ? eq : tag.find('"', eq + 2);
      if (end == std::string::npos) {
        error = "attribute in " + tag;
        break;
      }
      if (!entitiesok(tag.substr(eq + 2, end - eq - 2))) error = "attribute value in " + tag;
      a = end + 1;
    }
    if (open.empty() && name != "svg") error = "root " + name;
    if (!empty) open.push_back(name);
  }
  if (error.empty() && !open.empty()) error = "unclosed " + open.back();
  return texts;
}

}  // namespace kwtest
