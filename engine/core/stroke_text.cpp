// Stroke text objects of stroke_text.h: the vertex array and its growth,
// the layout of a string, and the draws through the device's 2D line list.
#include "engine/core/stroke_text.h"

#include <cmath>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"

namespace {

constexpr uint32_t kHintText = kHintObjectData | kModuleImmediate3D;
constexpr uint32_t kHintVertices = kHintObjectData | kHintArray | kModuleImmediate3D;
constexpr uint32_t kInitialSegments = 200;
// The texture render state: set to none, lines are drawn untextured.
constexpr int32_t kRenderStateTexture = 1;
constexpr uint32_t kShadowColour = 0xFF000000u;
// More segments than this would not fit a 32-bit byte count.
constexpr uint32_t kMaxSegments = 0xFFFFFFFFu / (2 * sizeof(Immediate2DVertex));

void Identity(float*, float*, int32_t) {}

StrokeTextScreenMapping g_mapping = Identity;

uint32_t PackedColour(const StrokeText* text) {
  const uint8_t* c = text->colour;
  return static_cast<uint32_t>(c[3]) << 24 | static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 |
         c[2];
}

uint32_t SegmentsOf(const char* string) {
  uint64_t segments = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(string); *p != 0; ++p) {
    int32_t count = 0;
    StrokeFontGetGlyph(*p, &count);
    segments += static_cast<uint64_t>(count);
  }
  return segments > kMaxSegments ? kMaxSegments + 1 : static_cast<uint32_t>(segments);
}

// Writes every end point's screen position, moved by (dx, dy).
void LayOut(StrokeText* text, const Vector2& position, const char* string, float scale, float dx, float dy) {
  const float sx = (1.0f / 192.0f) * text->glyphWidth * scale;
  const float sy = (1.0f / 192.0f) * text->glyphHeight * scale;
  Immediate2DVertex* v = text->vertices;
  float penX = position.x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(string); *p != 0; ++p) {
    int32_t count = 0;
    const StrokeGlyph* glyph = StrokeFontGetGlyph(*p, &count);
    for (int32_t s = 0; s < count; ++s) {
      const uint8_t* stroke = glyph->strokes[s];
      for (int32_t end = 0; end < 2; ++end) {
        float x = static_cast<float>(stroke[2 * end]) * sx + penX;
        float y = static_cast<float>(kStrokeGridSize - stroke[2 * end + 1]) * sy + position.y;
        g_mapping(&x, &y, 1);
        v->x = x + dx;
        v->y = y + dy;
        ++v;
      }
    }
    penX += text->glyphWidth * scale;
  }
}

void Paint(StrokeText* text, uint32_t vertices, float z, uint32_t colour) {
  for (uint32_t i = 0; i < vertices; ++i) {
    text->vertices[i].z = z;
    text->vertices[i].colour = colour;
  }
}

void DrawLines(StrokeText* text, uint32_t vertices) {
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.immediate2DRenderPrimitive != nullptr)
    device.immediate2DRenderPrimitive(kPrimitiveLineList, text->vertices, static_cast<int32_t>(vertices));
}

}  // namespace

void StrokeTextSetScreenMapping(StrokeTextScreenMapping mapping) { g_mapping = mapping != nullptr ? mapping : Identity; }

StrokeText* StrokeTextCreate(const Camera* camera, const uint8_t* colour, const Vector2* glyphSize, uint8_t shadow) {
  if (camera == nullptr || colour == nullptr || glyphSize == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  // 1/w of every vertex comes from the near clip distance.
  if (!(camera->nearPlane > 0.0f) || !std::isfinite(camera->nearPlane)) {
    ErrorRaise(kPluginIdCore, kErrorBadArgument);
    return nullptr;
  }
  void* memory = EngineMalloc(sizeof(StrokeText), kHintText);
  if (memory == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(StrokeText)));
    return nullptr;
  }
  auto* text = new (memory) StrokeText();
  text->glyphWidth = glyphSize->x;
  text->glyphHeight = glyphSize->y;
  for (int i = 0; i < 4; ++i) text->colour[i] = colour[i];
  text->shadow = shadow;
  text->recipNearClip = 1.0f / camera->nearPlane;
  if (StrokeTextReserve(text, kInitialSegments) == nullptr) {
    EngineFree(text);
    return nullptr;
  }
  return text;
}

StrokeText* StrokeTextReserve(StrokeText* text, uint32_t segments) {
  if (text == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  if (segments <= text->capacity) return text;
  if (segments > kMaxSegments) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, segments));
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(segments) * 2 * sizeof(Immediate2DVertex);
  auto* grown = static_cast<Immediate2DVertex*>(EngineRealloc(text->vertices, bytes, kHintVertices));
  if (grown == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, bytes));
    return nullptr;
  }
  Immediate2DVertex fresh;
  fresh.z = g_engineInstance->deviceBlock.zBufferNear;
  fresh.recipW = text->recipNearClip;
  fresh.colour = PackedColour(text);
  for (uint32_t i = 2 * text->capacity; i < 2 * segments; ++i) grown[i] = fresh;
  text->vertices = grown;
  text->capacity = segments;
  return text;
}

StrokeText* StrokeTextAddString(StrokeText* text, const Vector2* position, const char* string, float scale) {
  if (text == nullptr || position == nullptr || string == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  const uint32_t segments = SegmentsOf(string);
  if (segments == 0) return text;
  if (segments > text->capacity && StrokeTextReserve(text, segments) == nullptr) return nullptr;
  const uint32_t vertices = 2 * segments;
  const float z = g_engineInstance->deviceBlock.zBufferNear;
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateSet != nullptr) device.renderStateSet(kRenderStateTexture, nullptr);
  if (text->shadow != 0) {
    // One pixel down and right on screen. The end points were mapped with
    // the 2D layer's offset already, so the step goes through the mapping's
    // scale alone: mapping the step with the offset too would add the offset
    // a second time and set the shadow apart from its text by it wherever
    // the layer is offset. (The front end's page slides move the objects
    // themselves and leave that offset at 0; the rule holds for any mapping
    // that carries one.)
    float dx = 1.0f, dy = 1.0f;
    g_mapping(&dx, &dy, 0);
    LayOut(text, *position, string, scale, dx, dy);
    Paint(text, vertices, z + 1.0f, kShadowColour);
    DrawLines(text, vertices);
  }
  LayOut(text, *position, string, scale, 0.0f, 0.0f);
  Paint(text, vertices, z, PackedColour(text));
  DrawLines(text, vertices);
  return text;
}

int32_t StrokeTextDestroy(StrokeText* text) {
  if (text == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return 0;
  }
  EngineFree(text->vertices);
  EngineFree(text);
  return 1;
}
