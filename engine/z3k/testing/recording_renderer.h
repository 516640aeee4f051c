// A renderer without a device for the tests: every slot call is logged as one line of text with its arguments,
// resources are plain objects that keep the description they were loaded from, and the load results can be set.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/vector.h"
#include "z3k/effect_ref.h"
#include "z3k/font_def.h"
#include "z3k/geometry_def.h"
#include "z3k/renderer.h"
#include "z3k/texture_def.h"

namespace recording {

// The format attribute lets the compiler check the arguments against the format, so strings must
// be passed as plain pointers, such as c_str(), not as objects.
std::string Text(const char* _format, ...) __attribute__((format(printf, 1, 2)));
std::string Vec(const vector3_c& _v);
// UTF-16 text as UTF-8, so logged lines compare with plain string literals.
std::string Utf8(const char16_t* _text);

// Accepts every layer and parameter and logs none of them, so code that sets parameters carries on
// as if each were found. What a test can look at is the effect given to LoadShader.
class shader_c final : public shader_res_c {
 public:
  using shader_res_c::shader_res_c;
  const effect_ref_c& GetEffectRef() const override { return effect; }
  bool HasLayer(uint32_t) const override { return true; }
  bool SetMatrix(const char*, const float[16]) override { return true; }
  bool SetVector(const char*, float, float, float, float) override { return true; }
  bool SetColor(const char*, float, float, float, float) override { return true; }
  bool SetFloat(const char*, float) override { return true; }
  bool SetInt(const char*, int32_t) override { return true; }
  bool SetBool(const char*, bool) override { return true; }
  effect_ref_c effect;
};

// Update reports success without a log line, so it leaves no trace in calls.
class geometry_c final : public geometry_res_c {
 public:
  using geometry_res_c::geometry_res_c;
  const geometry_def_c& GetGeometryDef() const override { return geometry; }
  bool Update() override { return true; }
  geometry_def_c geometry;
};

class texture_c final : public texture_res_c {
 public:
  using texture_res_c::texture_res_c;
  const texture_def_c& GetTextureDef() const override { return texture; }
  texture_def_c texture;
};

class font_c final : public font_res_c {
 public:
  using font_res_c::font_res_c;
  const font_def_c& GetFontDef() const override { return font; }
  // A fixed cell of 8 by 16 makes layouts predictable: "abc" measures 24 by 16, a null or empty
  // text 0 by 16. UTF-16 units are counted, so a surrogate pair is 16 wide, and a line break adds
  // width, not height.
  void GetTextExtent(int& _width, int& _height, const char16_t* _text) override {
    _width = 0;
    for (const char16_t* c = _text; c && *c; ++c) _width += 8;
    _height = 16;
  }
  font_def_c font;
};

}  // namespace recording

// An override first writes its line through Log, then does what a caller depends on, such as
// making, filling or deleting a resource. Tests set the result flags and render_object beforehand
// and read calls afterwards. Lines keep the order of the calls, so the sequence can be checked as
// well as the content.
class recording_renderer_c : public renderer_c {
 public:
  // Resources still registered are deleted here without log lines. One deleted earlier by a
  // Release call must have left its registry by now, or it would be deleted twice.
  ~recording_renderer_c() override {
    // The registries do not own their resources; this implementation does.
    for (shader_res_c* r : GetShaders()) delete r;
    for (geometry_res_c* r : GetGeometries()) delete r;
    for (texture_res_c* r : GetTextures()) delete r;
    for (font_res_c* r : GetFonts()) delete r;
  }

  // Lines starting with _prefix.
  size_t Count(const std::string& _prefix) const {
    // A plain prefix also matches longer names: "Clear" counts ClearScreen lines too and "DrawMap"
    // counts DrawMapMasked, while "Clear " with its space leaves ClearScreen out. An empty prefix
    // counts every line.
    size_t n = 0;
    for (const std::string& line : calls)
      if (line.compare(0, _prefix.size(), _prefix) == 0) ++n;
    return n;
  }

  // Nothing in this class empties the list, so a test that looks at one step clears it first or
  // remembers its size.
  std::vector<std::string> calls;
  // Returned by the four Load calls after the line is logged and the description stored, so a load
  // set to fail still leaves both to inspect.
  bool shader_result = true, geometry_result = true, texture_result = true, font_result = true;
  // Text a shader load writes into its error output.
  std::string shader_errors;
  // Draws one object of a render list in its pass; RenderScene calls it for every listed object, as a device
  // renderer asks each object to render itself.
  std::function<void(null_object_c* _object, int _pass)> render_object;

  // The new object carries its key and a default description until a Load call fills it in. The
  // other Create functions follow the same pattern.
  shader_res_c* CreateShader(const string_c& _key) override {
    Log(recording::Text("CreateShader %s", _key.GetData()));
    return new recording::shader_c(_key);
  }
  // The line comes first because it reads the name from the object about to be deleted.
  void ReleaseShader(shader_res_c* _r) override {
    Log(recording::Text("ReleaseShader %s", _r->GetName().GetData()));
    delete _r;
  }
  bool LoadShader(shader_res_c* _r, const effect_ref_c& _effect, string_c& _errors) override {
    Log(recording::Text("LoadShader %s", _r->GetName().GetData()));
    // The cast needs a resource made by this class's CreateShader; an object of another type would
    // be undefined behaviour. The other loads depend on the same rule.
    static_cast<recording::shader_c*>(_r)->effect = _effect;
    // Written on success too, so shader_errors with shader_result left true acts out a load that
    // succeeds with messages.
    _errors = shader_errors.c_str();
    return shader_result;
  }
  geometry_res_c* CreateGeometry(const string_c& _key) override {
    Log(recording::Text("CreateGeometry %s", _key.GetData()));
    return new recording::geometry_c(_key);
  }
  void ReleaseGeometry(geometry_res_c* _r) override {
    Log(recording::Text("ReleaseGeometry %s", _r->GetName().GetData()));
    delete _r;
  }
  bool LoadGeometry(geometry_res_c* _r, const geometry_def_c& _g, bool _dynamic, bool _vs) override {
    // The flags print as 0 or 1, so a load with both false ends in "0 0".
    Log(recording::Text("LoadGeometry %s %d %d", _r->GetName().GetData(), _dynamic, _vs));
    static_cast<recording::geometry_c*>(_r)->geometry = _g;
    return geometry_result;
  }
  texture_res_c* CreateTexture(const string_c& _key) override {
    Log(recording::Text("CreateTexture %s", _key.GetData()));
    return new recording::texture_c(_key);
  }
  void ReleaseTexture(texture_res_c* _r) override {
    Log(recording::Text("ReleaseTexture %s", _r->GetName().GetData()));
    delete _r;
  }
  bool LoadTexture(texture_res_c* _r, const texture_def_c& _t) override {
    Log(recording::Text("LoadTexture %s", _r->GetName().GetData()));
    static_cast<recording::texture_c*>(_r)->texture = _t;
    return texture_result;
  }
  font_res_c* CreateFont(const string_c& _key) override {
    Log(recording::Text("CreateFont %s", _key.GetData()));
    return new recording::font_c(_key);
  }
  void ReleaseFont(font_res_c* _r) override {
    Log(recording::Text("ReleaseFont %s", _r->GetName().GetData()));
    delete _r;
  }
  bool LoadFont(font_res_c* _r, const font_def_c& _f) override {
    Log(recording::Text("LoadFont %s", _r->GetName().GetData()));
    static_cast<recording::font_c*>(_r)->font = _f;
    return font_result;
  }

  void SetResolution(int _w, int _h, int _dw, int _dh) override {
    Log(recording::Text("SetResolution %d %d %d %d", _w, _h, _dw, _dh));
    // The one slot here that also calls the base class; it does so after the line is logged.
    renderer_c::SetResolution(_w, _h, _dw, _dh);
  }
  void SetGamma() override { Log("SetGamma"); }
  void ClearScreen() override { Log("ClearScreen"); }
  bool Swap(bool _wait) override {
    Log(recording::Text("Swap %d", _wait));
    return true;
  }
  void Clear(const vector3_c& _c, float _t, bool _cb, bool _db, bool _sb) override {
    Log(recording::Text("Clear %s %g %d %d %d", recording::Vec(_c).c_str(), _t, _cb, _db, _sb));
  }
  // The image is left as the caller passed it.
  void GrabScreen(image_c&) override { Log("GrabScreen"); }
  void BeginPostprocess() override { Log("BeginPostprocess"); }
  void EndPostprocess() override { Log("EndPostprocess"); }
  void BeginRender() override { Log("BeginRender"); }
  void EndRender() override { Log("EndRender"); }

  // Logs one summary line, then hands each listed object to render_object, pass 0 to 3 and in list
  // order, so lines caused by the callback follow this one. Visible objects are counted here but
  // not drawn from that list.
  void RenderScene(scene_c* _scene, const std::vector<light_c*>& _lights, const std::vector<null_object_c*> _lists[4],
                   const std::vector<null_object_c*>& _visible) override {
    // %p prints addresses, which can differ between runs: compare such lines by prefix, or build
    // the expected text from the same pointers.
    Log(recording::Text("RenderScene %p lights:%zu lists:%zu,%zu,%zu,%zu visible:%zu", static_cast<void*>(_scene),
                        _lights.size(), _lists[0].size(), _lists[1].size(), _lists[2].size(), _lists[3].size(),
                        _visible.size()));
    // Calling an empty std::function would throw, so without a callback the lists are walked and
    // nothing is drawn.
    for (int pass = 0; pass < 4; ++pass)
      for (null_object_c* object : _lists[pass])
        if (render_object) render_object(object, pass);
  }
  void DrawTerrain(terrain_c* _t, mesh_c* _m, unsigned _vp, unsigned _ip) override {
    Log(recording::Text("DrawTerrain %p %p %u %u", static_cast<void*>(_t), static_cast<void*>(_m), _vp, _ip));
  }
  void DrawTrail(trail_c* _t, mesh_c* _a, const vector3_c _la[2], mesh_c* _b, const vector3_c _lb[2],
                 float _time) override {
    // The meshes are printed as addresses and not followed, but both arrays must hold two vectors,
    // as all four are read.
    Log(recording::Text("DrawTrail %p %p %s %s %p %s %s %g", static_cast<void*>(_t), static_cast<void*>(_a),
                        recording::Vec(_la[0]).c_str(), recording::Vec(_la[1]).c_str(), static_cast<void*>(_b),
                        recording::Vec(_lb[0]).c_str(), recording::Vec(_lb[1]).c_str(), _time));
  }
  void DrawEmitter(emitter_c* _e, mesh_c* _m, float _time) override {
    Log(recording::Text("DrawEmitter %p %p %g", static_cast<void*>(_e), static_cast<void*>(_m), _time));
  }
  void DrawAnimSprite(anim_sprite_c* _s, float _frame) override {
    Log(recording::Text("DrawAnimSprite %p %g", static_cast<void*>(_s), _frame));
  }
  void DrawSprite(sprite_c* _s) override { Log(recording::Text("DrawSprite %p", static_cast<void*>(_s))); }
  void RenderShader(::shader_c* _s, float _time) override {
    Log(recording::Text("RenderShader %p %g", static_cast<void*>(_s), _time));
  }
  void RenderMaterial(material_c* _m, float _time) override {
    Log(recording::Text("RenderMaterial %p %g", static_cast<void*>(_m), _time));
  }
  void DrawGeometryObject(geom_object_c* _o) override {
    Log(recording::Text("DrawGeometryObject %p", static_cast<void*>(_o)));
  }
  void Fill(const vector3_c& _c, float _t, bool _cb, bool _db, bool _sb) override {
    Log(recording::Text("Fill %s %g %d %d %d", recording::Vec(_c).c_str(), _t, _cb, _db, _sb));
  }
  void DrawImage(texture_res_c* _t, int _x, int _y, float _d, bool _a, bool _m) override {
    Log(recording::Text("DrawImage %p %d %d %g %d %d", static_cast<void*>(_t), _x, _y, _d, _a, _m));
  }
  void DrawMap(map_c* _m, float _d, uint32_t _a, uint32_t _b) override {
    Log(recording::Text("DrawMap %p %g %u %u", static_cast<void*>(_m), _d, _a, _b));
  }
  void Blend(const vector3_c& _c, float _d, bool _a, bool _m) override {
    Log(recording::Text("Blend %s %g %d %d", recording::Vec(_c).c_str(), _d, _a, _m));
  }
  void DrawMapMasked(map_c* _m, int _mode, float _amount, uint32_t _a, uint32_t _b) override {
    Log(recording::Text("DrawMapMasked %p %d %g %u %u", static_cast<void*>(_m), _mode, _amount, _a, _b));
  }
  void Glow(float _amount, int _passes) override { Log(recording::Text("Glow %g %d", _amount, _passes)); }
  // Blur(0.5, (1,0), 2, 3, true, false) logs "Blur 0.5 (1,0) 2 3 1 0".
  void Blur(float _amount, const vector2_c& _d, float _s, int _passes, bool _a, bool _b) override {
    Log(recording::Text("Blur %g (%g,%g) %g %d %d %d", _amount, _d.x, _d.y, _s, _passes, _a, _b));
  }
  // A null text logs as an empty one. Text cuts a line at 1023 bytes, so a very long string loses
  // its own end and the colour and time after it.
  void DrawText(::font_c* _f, int _x, int _y, int _w, int _h, const char16_t* _text, const vector3_c& _c,
                float _t) override {
    Log(recording::Text("DrawText %p %d %d %d %d %s %s %g", static_cast<void*>(_f), _x, _y, _w, _h,
                        recording::Utf8(_text).c_str(), recording::Vec(_c).c_str(), _t));
  }

 private:
  void Log(const std::string& _line) { calls.push_back(_line); }
};
