// The credits documents: the XML vocabulary and its tree, heights, drawing
// through the drawing seam, the document list and the credits' start-up
// steps.
#include "frontend/library_doc.h"

#include <strings.h>
#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "app_state/this_app_data.h"
#include "base/data_report.h"
#include "base/memory.h"
#include "base/platform.h"
#include "base/xml_document.h"

namespace {

// The list owns its documents until the process ends.
struct DocumentList {
  // Holds owning pointers. Clear empties this vector after deleting its documents, so the
  // destructor cannot delete them a second time.
  std::vector<MenuLibraryDoc*> documents;
  ~DocumentList() {
    for (MenuLibraryDoc* document : documents) delete document;
  }
};
DocumentList g_documents;
// An alias of the vector inside g_documents, so whatever Add pushes is also what the destructor
// deletes. It must stay declared after g_documents.
std::vector<MenuLibraryDoc*>& g_libraryDocList = g_documents.documents;
// Font numbers rather than pointers: Font() looks the font up again on each call. Both are 0 until
// LoadFonts or SetFonts changes them.
int32_t g_bodyFont = 0;
int32_t g_headerFont = 0;

// The copy comes from SafeMalloc, so its owner must release it with SafeFree, not delete. Null in
// gives null out, which is how an absent title attribute stays null.
char* NewCopy(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(SafeMalloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

struct Element {
  const char* name;
  MenuLibraryDoc::NodeType type;
};
// Parse compares these names without regard to case. The "text" element is kPlain; kText has no
// name here because it stands for the character data itself, which Parse recognises by XML node
// kind.
const Element kElements[] = {
    {"root", MenuLibraryDoc::kRoot},   {"br", MenuLibraryDoc::kBreak},     {"hbr", MenuLibraryDoc::kHalfBreak},
    {"list", MenuLibraryDoc::kList},   {"item", MenuLibraryDoc::kItem},    {"text", MenuLibraryDoc::kPlain},
    {"header", MenuLibraryDoc::kHeader}, {"image", MenuLibraryDoc::kImage}, {"pageBreak", MenuLibraryDoc::kPageBreak},
};

// Without line feeds and tabs, and every "%:ddd:%" with ddd from 1 to 255
// as that one character (other numbers stay as written).
std::string CleanText(const char* raw) {
  std::string text;
  for (const char* p = raw; *p != 0; ++p)
    if (*p != 10 && *p != 9) text += *p;
  // The codes are replaced after line feeds and tabs are stripped, so "%:010:%" is a way to get a
  // real line feed into a text. Wrapped then counts it as a line break.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The seven characters are two of opening, three digits and two of closing: "%:065:%" becomes
    // "A". The size test comes first so that no index runs past the end.
    if (i + 7 <= text.size() && text[i] == '%' && text[i + 1] == ':' && text[i + 5] == ':' && text[i + 6] == '%' &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) && std::isdigit(static_cast<unsigned char>(text[i + 3])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 4]))) {
      const int code = std::atoi(text.substr(i + 2, 3).c_str());
      if (code >= 1 && code <= 255) {
        out += static_cast<char>(code);
        i += 7;
        continue;
      }
    }
    // A sequence with a number out of range, such as "%:000:%" or "%:300:%", also lands here: its
    // "%" is copied and the scan goes on from the next character.
    out += text[i++];
  }
  return out;
}

// The colour of every text.
constexpr uint8_t kTextRed = 61, kTextGreen = 113, kTextBlue = 171;

}  // namespace

// ---- nodes -------------------------------------------------------------------

MenuLibraryDoc::Node::~Node() {
  // Each node owns its children, so deleting the root frees the whole tree. parent_ is only a link
  // back and is not deleted.
  for (Node* child : children_) delete child;
  SafeFree(text_);
}

MenuLibraryDoc::ImageNode::~ImageNode() { SafeFree(src); }

// 3 means "not set here" and defers to the parent, so the nearest ancestor with an explicit
// alignment decides. Build gives the root 0, which ends the climb.
int32_t MenuLibraryDoc::Node::GetAlign() {
  if (align_ != 3 || parent_ == nullptr) return align_;
  return parent_->GetAlign();
}

// Counts the lists above this node, not the node itself: an item of an outermost list answers 1,
// one in a list nested in that answers 2.
int32_t MenuLibraryDoc::Node::ListDepth() const {
  int32_t depth = 0;
  for (const Node* n = parent_; n != nullptr; n = n->parent_)
    if (n->type_ == kList) ++depth;
  return depth;
}

CMenuFont* MenuLibraryDoc::Node::Font() {
  bool header = false;
  // A text takes the header font if it or any ancestor is a header, however deep it sits inside
  // it.
  for (const Node* n = this; n != nullptr && !header; n = n->parent_) header = n->type_ == kHeader;
  const int32_t index = header ? g_headerFont : g_bodyFont;
  return g_menuScriptHandler != nullptr && index >= 0 ? g_menuScriptHandler->GetFont(static_cast<uint32_t>(index))
                                                      : nullptr;
}

float MenuLibraryDoc::Node::LineHeight() {
  CMenuFont* font = Font();
  return font != nullptr ? font->GetLineHeight() : 0.0f;
}

// WrapText works inside the buffer and marks its breaks with line feeds, which are then counted.
// GetOwnHeight and Draw both go through here, so measured and drawn line counts agree for the same
// width.
int32_t MenuLibraryDoc::Node::Wrapped(float width, std::vector<char>* out) {
  const char* text = text_ != nullptr ? text_ : "";
  // A buffer the size of the text: texts of any length wrap.
  out->assign(text, text + std::strlen(text) + 1);
  if (CMenuFont* font = Font()) font->WrapText(out->data(), width);
  // Starts at 1 because feeds separate lines: "a", feed, "b" is two lines, and an empty text still
  // takes one.
  int32_t lines = 1;
  for (char c : *out)
    if (c == 10) ++lines;
  return lines;
}

bool MenuLibraryDoc::Node::ParseAttributes(const TiXmlElement*) { return true; }

bool MenuLibraryDoc::ImageNode::ParseAttributes(const TiXmlElement* element) {
  const char* name = element->Attribute("src");
  const char* a[4] = {element->Attribute("u0"), element->Attribute("v0"), element->Attribute("u1"),
                      element->Attribute("v1")};
  // The source and all four coordinates are required. A false here makes Parse fail all the way
  // up, so the rest of the document is not built.
  if (name == nullptr || a[0] == nullptr || a[1] == nullptr || a[2] == nullptr || a[3] == nullptr) return false;
  SafeFree(src);
  src = NewCopy(name);
  u0 = static_cast<float>(std::atof(a[0]));
  v0 = static_cast<float>(std::atof(a[1]));
  u1 = static_cast<float>(std::atof(a[2]));
  v1 = static_cast<float>(std::atof(a[3]));
  const char* w = element->Attribute("width");
  const char* h = element->Attribute("height");
  // The coordinates are in texture pixels, so their difference serves as the default size: u0 = 16
  // and u1 = 80 give a width of 64.
  width = w != nullptr ? static_cast<float>(std::atof(w)) : u1 - u0;
  height = h != nullptr ? static_cast<float>(std::atof(h)) : v1 - v0;
  // With u0 greater than u1 the default width comes out negative. Only the size is made positive;
  // the coordinates keep their order, so such a picture is drawn mirrored.
  if (width < 0.0f) width = -width;
  if (height < 0.0f) height = -height;
  return true;
}

bool MenuLibraryDoc::Node::Parse(const TiXmlElement* element) {
  for (const TiXmlNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
    Node* node = nullptr;
    if (const TiXmlText* text = child->ToText()) {
      node = new Node(kText);
      node->text_ = NewCopy(CleanText(text->Value()).c_str());
    } else if (const TiXmlElement* e = child->ToElement()) {
      const Element* kind = nullptr;
      // An element name outside the table leaves kind null and stops the parse.
      for (const Element& k : kElements)
        if (strcasecmp(k.name, e->Value()) == 0) kind = &k;
      if (kind == nullptr) return false;
      if (kind->type == kItem) {
        // The list need not be the direct parent: any list further up allows the item.
        bool inList = type_ == kList;
        for (const Node* n = parent_; n != nullptr && !inList; n = n->parent_) inList = n->type_ == kList;
        if (!inList) return false;
      }
      node = kind->type == kImage ? new ImageNode() : new Node(kind->type);
      const char* align = e->Attribute("align");
      // Any other value, like no attribute at all, leaves align_ at 3, so the node inherits.
      if (align != nullptr) {
        if (strcasecmp(align, "left") == 0) node->align_ = 0;
        else if (strcasecmp(align, "center") == 0) node->align_ = 1;
        else if (strcasecmp(align, "right") == 0) node->align_ = 2;
      }
      // The parent must be set before the nested Parse, since an item deeper down climbs these
      // links to find its list.
      node->parent_ = this;
      if (!node->ParseAttributes(e) || !node->Parse(e)) {
        // Linking the half-built node gives it an owner, so it is freed with the tree.
        children_.push_back(node);  // what was built stays
        return false;
      }
    } else {
      return false;  // a comment or any other kind of XML node
    }
    node->parent_ = this;
    children_.push_back(node);
  }
  return true;
}

float MenuLibraryDoc::Node::GetOwnHeight(float width) {
  const float line = LineHeight() + 3.0f;
  switch (type_) {
    case kBreak: return line;
    case kHalfBreak: return line / 2.0f;
    case kText: {
      std::vector<char> wrapped;
      return line * static_cast<float>(Wrapped(width, &wrapped));
    }
    default: return 0.0f;
  }
}

float MenuLibraryDoc::ImageNode::GetOwnHeight(float) { return height + 10.0f; }

float MenuLibraryDoc::Node::GetTotalHeight(float width) {
  float total = GetOwnHeight(width);
  // The same indent of 30 that Draw applies; texts in a list wrap in the narrower width, which can
  // add lines.
  const float inner = type_ == kList ? width - 30.0f : width;
  for (Node* child : children_) total += child->GetTotalHeight(inner);
  return total;
}

float MenuLibraryDoc::Node::GetLayoutHeight(float width) {
  // The root and lists count only their own height, which is 0, because PaginateChildren enters
  // lists and adds their children one by one. Using the total would count those children twice.
  return type_ == kRoot || type_ == kList ? GetOwnHeight(width) : GetTotalHeight(width);
}

bool MenuLibraryDoc::Node::BeginDraw(Node** start, bool* drawing) {
  // With *start null the page is already being drawn, so a flagged node belongs to the next page.
  // The page's own first node is flagged too, but it passes because *start still points to it; the
  // line after clears *start, and drawing begins with that node.
  if (*start == nullptr && pageStart_ != 0) return false;
  if (*start == this) *start = nullptr;
  *drawing = *start == nullptr;
  return true;
}

// Visits the tree in document order. start, x and y are shared by the whole walk, while width is a
// copy, so a list narrows it for its own children only. height is just passed down; where a page
// ends is decided by the page-start flags.
bool MenuLibraryDoc::Node::Draw(Node** start, float* x, float* y, float width, float height, uint8_t alpha) {
  bool drawing = false;
  if (!BeginDraw(start, &drawing)) return false;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  const float line = LineHeight() + 3.0f;
  // Lists indent even while the page's start is still ahead.
  switch (drawing || type_ == kList ? type_ : 0) {
    case kBreak: *y += line; break;
    case kHalfBreak: *y += line / 2.0f; break;
    case kList:
      *x += 30.0f;
      width -= 30.0f;
      break;
    case kItem: {
      // A missing "page1" leaves the bullet out.
      CPlatformTexture* page1 = g_platform != nullptr ? g_platform->FindTexture("page1", -1) : nullptr;
      if (page1 != nullptr) {
        // The bullet colour alternates with nesting: depth 1 is even and gets 69, 142, 157; depth
        // 2 gets 157, 69, 142. Parse guarantees a depth of at least 1.
        const bool even = (ListDepth() - 1) % 2 == 0;
        MenuQuadRequest bullet;
        bullet.texture = page1;
        // The bullet sits in the list's indent: 12 wide and starting 16 to the left, it leaves a
        // gap of 4 before the text. y does not move, so the item's first text stands beside it.
        bullet.x = *x - 16.0f;
        bullet.y = *y + 4.0f;
        bullet.width = bullet.height = 12.0f;
        // One cell of a 16 by 16 grid over the texture: the last column (15/16 to 1) of the second
        // row (1/16 to 2/16).
        bullet.u1 = 0.9375f;
        bullet.v1 = 0.0625f;
        bullet.u2 = 1.0f;
        bullet.v2 = 0.125f;
        bullet.red = even ? 69 : 157;
        bullet.green = even ? 142 : 69;
        bullet.blue = even ? 157 : 142;
        bullet.alpha = alpha;
        seam->DrawQuad(bullet);
      }
      break;
    }
    case kText: {
      std::vector<char> wrapped;
      const int32_t lines = Wrapped(width, &wrapped);
      CMenuFont* font = Font();
      MenuTextRequest text;
      text.font = font;
      text.line = true;
      text.red = kTextRed;
      text.green = kTextGreen;
      text.blue = kTextBlue;
      text.alpha = alpha;
      const int32_t align = GetAlign();
      // Without a font no line can be measured, so right-aligned text then takes the other branch
      // and starts at the left edge.
      if (align == 2 && font != nullptr) {
        // Right-aligned: each line ends at the right edge.
        float lineY = *y;
        // This start is a character pointer that hides the page-start parameter within the loop.
        // Lines are cut apart in place by zeroing each feed, because each one needs its own x from
        // its own width.
        for (char* start = wrapped.data(); start != nullptr;) {
          char* end = std::strchr(start, 10);
          if (end != nullptr) *end = 0;
          text.text = start;
          text.x = *x + width - font->GetTextWidth(start);
          text.y = lineY;
          seam->DrawText(text);
          lineY += line;
          start = end != nullptr ? end + 1 : nullptr;
        }
      } else {
        text.text = wrapped.data();
        text.centred = align == 1;
        text.x = align == 1 ? *x + width / 2.0f : *x;
        text.y = *y;
        seam->DrawText(text);
      }
      *y += line * static_cast<float>(lines);
      break;
    }
    default: break;
  }
  for (Node* child : children_)
    if (!child->Draw(start, x, y, width, height, alpha)) return false;
  // x is shared with the caller, so the indent must be undone for the nodes after the list. width
  // needs no such step.
  if (type_ == kList) *x -= 30.0f;
  return true;
}

bool MenuLibraryDoc::ImageNode::Draw(Node** start, float* x, float* y, float areaWidth, float, uint8_t alpha) {
  bool drawing = false;
  if (!BeginDraw(start, &drawing)) return false;
  if (!drawing) return true;
  // The lookup is done once and its result kept, null included, so a picture without a texture is
  // not searched for on every draw.
  if (!looked) {
    texture = g_platform != nullptr && src != nullptr ? g_platform->FindTexture(src, -1) : nullptr;
    looked = true;
  }
  // A missing texture leaves the picture out; the space stays.
  if (texture != nullptr && texture->GetWidth() > 0 && texture->GetHeight() > 0) {
    // Turns pixel coordinates into texture coordinates: with a scale of 1 and a texture 256 wide,
    // u1 = 64 becomes 0.25. The size test above keeps the division from zero.
    const float us = texture->GetUScale() / static_cast<float>(texture->GetWidth());
    const float vs = texture->GetVScale() / static_cast<float>(texture->GetHeight());
    MenuQuadRequest quad;
    quad.texture = texture;
    // Pictures are centred whatever their align says: a width of 100 in an area of 300 starts 100
    // in. The 5 above is half of the 10 that GetOwnHeight adds, leaving 5 below.
    quad.x = *x + (areaWidth - width) / 2.0f;
    quad.y = *y + 5.0f;
    quad.width = width + 0.5f;
    quad.height = height + 0.5f;
    quad.u1 = u0 * us;
    quad.v1 = v0 * vs;
    quad.u2 = u1 * us;
    quad.v2 = v1 * vs;
    quad.alpha = alpha;
    GetMenuDrawSeam()->DrawQuad(quad);
  }
  *y += height + 10.0f;
  return true;
}

// ---- documents -----------------------------------------------------------------

MenuLibraryDoc::MenuLibraryDoc(const char* name) : name_(NewCopy(name != nullptr ? name : "")) {}

MenuLibraryDoc::~MenuLibraryDoc() {
  delete root_;
  SafeFree(name_);
  SafeFree(title_);
}

bool MenuLibraryDoc::Build(const TiXmlDocument& xml) {
  delete root_;
  root_ = nullptr;
  // The new tree carries no page flags; until Paginate runs, DrawPage treats it as a single page.
  pageCount_ = 0;
  // TinyXML matches this name exactly, so the outermost element must be lower-case "root", unlike
  // the names Parse compares.
  const TiXmlElement* element = xml.FirstChildElement("root");
  if (element == nullptr) return false;
  const char* dump = element->Attribute("dumpHTML");
  if (dump != nullptr && strcasecmp(dump, "true") == 0) {
    dumpHtml_ = 1;
    SafeFree(title_);
    title_ = NewCopy(element->Attribute("title"));
  }
  root_ = new Node(kRoot);
  root_->align_ = 0;
  return root_->Parse(element);
}

// When the file does not load, Build is not reached and an earlier tree stays. Once Build runs the
// old tree is gone, and a failure inside "root" keeps the part built so far, which can still be
// drawn.
bool MenuLibraryDoc::Load(const char* path, const char* consequence) {
  CXmlDocument xml(path);
  if (!xml.LoadFile() || !xml.HasElement()) {
    xml.ReportLoadProblem(consequence);
    return false;
  }
  if (Build(xml)) return true;
  if (xml.FirstChildElement("root") == nullptr)
    ReportDataProblem(path, DataProblem::kNotFormat, "no \"root\" element", consequence);
  return false;
}

bool MenuLibraryDoc::LoadFromText(const char* text) {
  TiXmlDocument xml;
  xml.Parse(text != nullptr ? text : "");
  return !xml.Error() && Build(xml);
}

// Measures the document as one column; page breaks add nothing to it.
float MenuLibraryDoc::GetHeight(float width) { return root_ != nullptr ? root_->GetTotalHeight(width) : 0.0f; }

namespace {

// The n-th node flagged as a page start, in document order (n from 1).
MenuLibraryDoc::Node* NthPageStart(MenuLibraryDoc::Node* node, uint32_t* n) {
  for (MenuLibraryDoc::Node* child : node->GetChildren()) {
    // n is shared by the whole recursion and counts down at each flagged node, the node before its
    // children. That is the order in which PaginateChildren sets the flags, so n = 2 finds the
    // start of page 2.
    if (child->IsPageStart() && --*n == 0) return child;
    if (MenuLibraryDoc::Node* found = NthPageStart(child, n)) return found;
  }
  return nullptr;
}

void ClearPageStarts(MenuLibraryDoc::Node* node) {
  node->SetPageStart(false);
  for (MenuLibraryDoc::Node* child : node->GetChildren()) ClearPageStarts(child);
}

}  // namespace

// The page starts were fixed for the width given to Paginate. Drawing at another width rewraps the
// texts but keeps those starts, so pass the same width to both.
void MenuLibraryDoc::DrawPage(uint32_t page, float x, float y, float width, float height, uint8_t alpha) {
  if (root_ == nullptr) return;
  if (page >= pageCount_) page = 0;
  Node* start = nullptr;
  if (page > 0) {
    uint32_t n = page;
    start = NthPageStart(root_, &n);
  }
  root_->Draw(&start, &x, &y, width, height, alpha);
}

// Only the root and lists are entered: every other node keeps its
// children on its own page.
void MenuLibraryDoc::PaginateChildren(Node* node, float width, float pageHeight, float* sum) {
  for (Node* child : node->children_) {
    // With a page height of 100, children of 60, 50, 120 and 10 start pages at the second, third
    // and fourth: 110 is too much, 170 is too much, and after the oversized 120 nothing more fits.
    const float h = child->GetLayoutHeight(width);
    // A node that overflows an empty page stays on it rather than leaving
    // an empty page behind.
    if (child->type_ == kPageBreak || (*sum > 0.0f && !(*sum + h <= pageHeight))) {
      // A list can be flagged itself. The sum is then 0, so its first child does not start yet
      // another page unless it is a page break.
      child->pageStart_ = 1;
      ++pageCount_;
      *sum = h;
    } else {
      *sum += h;
    }
    if (child->type_ == kList) PaginateChildren(child, width - 30.0f, pageHeight, sum);
  }
}

uint32_t MenuLibraryDoc::Paginate(float width, float pageHeight) {
  if (root_ == nullptr) return pageCount_ = 0;
  // Flags of an earlier call at another size would otherwise remain and end pages in the wrong
  // places.
  ClearPageStarts(root_);
  // The first page has no flagged node, so the count starts at 1. The root must stay unflagged, or
  // page 0 would end before drawing anything.
  pageCount_ = 1;
  float sum = 0.0f;
  PaginateChildren(root_, width, pageHeight, &sum);
  return pageCount_;
}

// ---- the list and the credits -------------------------------------------------

void LibraryDocList::Add(MenuLibraryDoc* document) {
  if (document != nullptr) g_libraryDocList.push_back(document);
}

int32_t LibraryDocList::Find(const char* name) {
  if (name == nullptr) return -1;
  // At most 63 characters of the name are used, before the suffix is added. With language 4,
  // "credits" becomes "credits_fr" and matches "Credits_fr"; there is no falling back to the plain
  // name.
  std::string wanted(name, strnlen(name, 63));
  if (g_languageFlag == 1) wanted += "_ge";
  if (g_languageFlag == 4) wanted += "_fr";
  for (size_t i = 0; i < g_libraryDocList.size(); ++i)
    if (strcasecmp(g_libraryDocList[i]->GetName(), wanted.c_str()) == 0) return static_cast<int32_t>(i);
  return -1;
}

MenuLibraryDoc* LibraryDocList::At(int32_t index) {
  // The range test lets the -1 of Find be passed straight in; the answer is then null.
  return index >= 0 && static_cast<size_t>(index) < g_libraryDocList.size() ? g_libraryDocList[static_cast<size_t>(index)]
                                                                           : nullptr;
}

int32_t LibraryDocList::Count() { return static_cast<int32_t>(g_libraryDocList.size()); }

void LibraryDocList::Clear() {
  // Pointers obtained earlier from At, and any nodes of those documents, are invalid after this.
  for (MenuLibraryDoc* document : g_libraryDocList) delete document;
  g_libraryDocList.clear();
}

void Credits::Load() {
  for (const char* name : {"Credits", "Credits_ge", "Credits_fr"}) {
    char path[64];
    std::snprintf(path, sizeof path, "data\\%s.xml", name);
    MenuLibraryDoc* document = new MenuLibraryDoc(name);
    // Added before loading, so the list owns the document whatever Load answers, and Find still
    // gives an index for one that failed.
    LibraryDocList::Add(document);
    document->Load(path, "its credits page stays blank");
  }
}

void Credits::LoadFonts() {
  // Fonts are found through the script handler, so this has no effect until that exists.
  if (g_menuScriptHandler == nullptr) return;
  if (CMenuFont* body = g_menuScriptHandler->FindFont("comicsans14")) g_bodyFont = static_cast<int32_t>(body->GetIndex());
  if (CMenuFont* header = g_menuScriptHandler->FindFont("comicsans16b"))
    g_headerFont = static_cast<int32_t>(header->GetIndex());
}

int32_t Credits::GetBodyFont() { return g_bodyFont; }
int32_t Credits::GetHeaderFont() { return g_headerFont; }

// The numbers are not checked here; Font() answers null for a negative one. Since line heights
// follow the fonts, a paginated document needs Paginate again after a change.
void Credits::SetFonts(int32_t body, int32_t header) {
  g_bodyFont = body;
  g_headerFont = header;
}
