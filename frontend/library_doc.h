// MenuLibraryDoc: a small rich-text document read from an XML file (lists
// of bulleted items, headers, text, line breaks, images), laid out top to
// bottom in a given width and drawn through the drawing seam; the credits.
// LibraryDocList owns the loaded documents and finds one by name with the
// current language's suffix; Credits loads the three credits documents and
// picks their fonts.
#pragma once

#include <cstdint>
#include <vector>

class CMenuFont;
class CPlatformTexture;
class TiXmlDocument;
class TiXmlElement;

class MenuLibraryDoc {
 public:
  enum NodeType : int32_t {
    kRoot = 1,
    kBreak = 2,
    kHalfBreak = 3,
    kList = 4,
    kItem = 5,
    kText = 6,
    kPlain = 7,
    kHeader = 8,
    kImage = 9,
    kPageBreak = 10,
  };

  class Node {
   public:
    explicit Node(int32_t type) : type_(type) {}
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Builds the children from the element's children; false on an element
    // name outside the vocabulary, an "item" outside any "list", or an XML
    // child of another kind (what was built stays).
    virtual bool Parse(const TiXmlElement* element);
    // Draws at (x, y) in width, moving y down. While *start names a node
    // not reached yet nothing is drawn (the page begins there); false ends
    // the page at the next node that starts one.
    virtual bool Draw(Node** start, float* x, float* y, float width, float height, uint8_t alpha);
    virtual float GetTotalHeight(float width);
    virtual float GetLayoutHeight(float width);
    virtual float GetOwnHeight(float width);
    virtual int32_t GetAlign();
    virtual bool ParseAttributes(const TiXmlElement* element);

    int32_t GetType() const { return type_; }
    const char* GetText() const { return text_; }
    Node* GetParent() const { return parent_; }
    const std::vector<Node*>& GetChildren() const { return children_; }
    bool IsPageStart() const { return pageStart_ != 0; }
    void SetPageStart(bool on) { pageStart_ = on ? 1 : 0; }

   protected:
    friend class MenuLibraryDoc;
    CMenuFont* Font();
    float LineHeight();
    // The text wrapped to the width (a buffer the size of the text) and
    // its number of lines.
    int32_t Wrapped(float width, std::vector<char>* out);
    int32_t ListDepth() const;
    // The page-start rule shared by every kind of node: false when this
    // node ends the page being drawn; *drawing tells whether it is drawn.
    bool BeginDraw(Node** start, bool* drawing);

    int32_t type_;
    char* text_ = nullptr;
    Node* parent_ = nullptr;
    int32_t align_ = 3;
    uint8_t pageStart_ = 0;
    std::vector<Node*> children_;
  };

  class ImageNode : public Node {
   public:
    ImageNode() : Node(kImage) {}
    ~ImageNode() override;
    bool Draw(Node** start, float* x, float* y, float width, float height, uint8_t alpha) override;
    float GetOwnHeight(float width) override;
    bool ParseAttributes(const TiXmlElement* element) override;

    float u0 = 0.0f, u1 = 0.0f, v0 = 0.0f, v1 = 0.0f;
    float width = 0.0f, height = 0.0f;
    char* src = nullptr;
    CPlatformTexture* texture = nullptr;
    bool looked = false;
  };

  explicit MenuLibraryDoc(const char* name);
  ~MenuLibraryDoc();
  MenuLibraryDoc(const MenuLibraryDoc&) = delete;
  MenuLibraryDoc& operator=(const MenuLibraryDoc&) = delete;

  // Reads the XML file through the platform and builds the tree; false
  // when the file does not read or parse, or the tree does not build.
  // A file that does not load, or holds no "root" element, is named on
  // standard error with the consequence when given (base/data_report.h).
  bool Load(const char* path, const char* consequence = nullptr);
  // The same from an XML text (tools, tests, fuzzing).
  bool LoadFromText(const char* xml);
  const char* GetName() const { return name_; }
  // The document laid out at that width; 0 without a tree.
  float GetHeight(float width);
  // Draws one page of the document from its top at (x, y) in the width;
  // nothing without a tree. A page at or beyond the page count is page 0;
  // a document never paginated is one page.
  void DrawPage(uint32_t page, float x, float y, float width, float height, uint8_t alpha);
  // Splits the document, laid out at that width, into pages of at most
  // pageHeight (a "pageBreak" always starts a page; a node taller than a
  // page gets a page of its own) and answers the page count.
  uint32_t Paginate(float width, float pageHeight);
  uint32_t GetPageCount() const { return pageCount_; }
  Node* GetRoot() const { return root_; }
  bool IsDumpHtml() const { return dumpHtml_ != 0; }
  const char* GetTitle() const { return title_; }

 private:
  bool Build(const TiXmlDocument& xml);
  void PaginateChildren(Node* node, float width, float pageHeight, float* sum);

  Node* root_ = nullptr;
  char* name_ = nullptr;
  uint32_t pageCount_ = 0;
  uint8_t dumpHtml_ = 0;
  char* title_ = nullptr;
};

// The loaded documents (g_libraryDocList), owned.
namespace LibraryDocList {
void Add(MenuLibraryDoc* document);
// The index of the document named name plus the language's suffix ("_ge"
// for language 1, "_fr" for 4), without regard to case; -1 for none.
int32_t Find(const char* name);
MenuLibraryDoc* At(int32_t index);
int32_t Count();
// Deletes every document.
void Clear();
}  // namespace LibraryDocList

namespace Credits {
// "Credits", "Credits_ge" and "Credits_fr" from "data\NAME.xml"; a
// document that does not load stays in the list, empty.
void Load();
// The body font "comicsans14" and the header font "comicsans16b" of the
// program; an index stays as it was when the font is missing.
void LoadFonts();
int32_t GetBodyFont();
int32_t GetHeaderFont();
void SetFonts(int32_t body, int32_t header);
}  // namespace Credits
