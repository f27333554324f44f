/*
 * Turns pairs of source and destination rectangles on a bitmap into triangles and draws them,
 * through shaders or through the fixed-function pipeline. A draw either adds its vertices, already
 * transformed, to the renderer's shared `waiting` batch, or goes to the driver at once from the
 * texture's own buffer. Whatever cannot join the batch has it drawn first, which keeps the order
 * of drawing. The batch, the bound texture and the texturing switch are state of the renderer and
 * outlive a single draw, so code that changes them has to keep the records in `waiting` in step.
 */
#include "strova/system/gl/texture.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Strova::System::Common
{
// True for zero and for powers of two of either sign. frexp gives a mantissa of size 0.5 up to 1,
// and exactly 0.5 only for a power of two: 8 is 0.5 * 2^4 and passes, 3 is 0.75 * 2^2 and fails.
// Multiplying by such a scale changes just the exponent, so scaling on the CPU does not round
// within the normal range. Infinity and NaN are refused before frexp sees them.
bool OpenGL::ExactScale(float s)
{
    int exponent = 0;
    return std::isfinite(s) && (s == 0.0f || std::fabs(std::frexp(s, &exponent)) == 0.5f);
}

// Each pair becomes two triangles, six vertices of 16 bytes. `sources` are in the units of the
// bitmap's extent, which must not be zero when there are pairs, since it is divided by. With no
// pairs neither array is read.
template <bool kShader>
OpenGL::Texture<kShader>::Texture(const AbstractBitmap& owner, const Rect<float>* sources,
                                  const Rect<float>* destinations, u32 pairs)
    : bitmap(const_cast<AbstractBitmap*>(&owner)), count(6u * pairs)
{
    // Keeps the bitmap, and through it the renderer, reachable until the destructor gives this
    // reference back.
    bitmap->RetainAtomic();
    OpenGL& renderer = bitmap->renderer;
    ErrorCheck check("Texture");
    // The scratch array belongs to the renderer and is reused by each construction. It is emptied
    // even when there are no pairs, or old vertices would end up in `points`.
    Array<Point<float>>& built = renderer.scratch;
    built.SetSize(0);
    if (pairs > 0)
    {
        const float rw = 1.0f / static_cast<float>(bitmap->extent.width);
        const float rh = 1.0f / static_cast<float>(bitmap->extent.height);
        for (u32 i = 0; i < pairs; ++i)
        {
            const Rect<float>& src = sources[i];
            const Rect<float>& dst = destinations[i];
            const float x0 = dst.x, x1 = dst.x + dst.width, y0 = dst.y, y1 = dst.y + dst.height;
            // Texture coordinates are fractions of the bitmap: on an extent 4 wide, a source with
            // x 1 and width 2 runs from 0.25 to 0.75.
            const float s0 = src.x * rw, s1 = (src.x + src.width) * rw;
            const float t0 = src.y * rh, t1 = (src.y + src.height) * rh;
            const Point<float> corners[6][2] = {{{x0, y0}, {s0, t0}}, {{x1, y0}, {s1, t0}}, {{x0, y1}, {s0, t1}},
                                                {{x0, y1}, {s0, t1}}, {{x1, y1}, {s1, t1}}, {{x1, y0}, {s1, t0}}};
            for (const auto& corner : corners)
            {
                // The shader layout stores position then texture coordinate, the fixed one the
                // reverse. The offsets 0 and 8 in Render, and its from[0] and from[1], depend on
                // this order.
                built.Push(corner[kShader ? 0 : 1]);
                built.Push(corner[kShader ? 1 : 0]);
            }
        }
    }
    buffer = renderer.buffers.Acquire();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 16, built.GetData(), GL_STATIC_DRAW);
    // Kept on the CPU because waiting draws transform the vertices there and do not use the
    // buffer.
    points = built;
}

template <bool kShader> OpenGL::Texture<kShader>::~Texture()
{
    ErrorCheck check("~Texture");
    bitmap->renderer.buffers.Release(buffer);
    buffer = 0;
    // The name is back in the pool before the bitmap, and maybe the renderer, can go.
    bitmap->ReleaseAtomic();
}

template <bool kShader> void OpenGL::Texture<kShader>::Render(const Transform& transform, const Colour& colour) const
{
    OpenGL& renderer = bitmap->renderer;
    WaitingQuads& waiting = renderer.waiting;
    // Opacity scales alpha alone; red, green and blue go through as given.
    const GLfloat c[4] = {colour.red, colour.green, colour.blue, colour.alpha * transform.opacity};
    // An empty texture stays out, as it would open a batch with no vertices. The shader path also
    // needs exact scales, while the fixed path takes whatever GetFixedTransform computes.
    if (waiting.enabled && count > 0 && (!kShader || (ExactScale(transform.scale.x) && ExactScale(transform.scale.y))))
    {
        const Point<float>* from = points.GetData();
        if constexpr (kShader)
        {
            const float sx = transform.scale.x, sy = transform.scale.y, ox = transform.offset.x, oy = transform.offset.y;
            // One batch is one draw call with one texture, canvas and colour uniform, so a change
            // in one of them ends it. memcmp compares bits: 0 and -0 count as different, which
            // costs an extra draw but not a wrong picture.
            if (!waiting.vertices.Empty() &&
                (waiting.layout != WaitingQuads::kShaderTextured || waiting.texture != bitmap->texture ||
                 waiting.canvas != renderer.current_canvas || std::memcmp(waiting.colour, c, sizeof c) != 0))
                renderer.DrawWaitingQuads();
            // Asked again and not joined to the test above, because DrawWaitingQuads has just
            // emptied the batch in that case and the new one needs its own settings.
            if (waiting.vertices.Empty())
            {
                waiting.layout = WaitingQuads::kShaderTextured;
                waiting.texture = bitmap->texture;
                waiting.canvas = renderer.current_canvas;
                std::memcpy(waiting.colour, c, sizeof c);
            }
            const u32 first = waiting.vertices.GetSize();
            // Growing may move the storage, so the write pointer is taken afterwards, from the
            // index saved before.
            waiting.vertices.SetSizeForOverwrite(first + 2 * count);
            Point<float>* to = waiting.vertices.GetData() + first;
            for (u32 i = 0; i < count; ++i, to += 2, from += 2)
            {
                // With scale 16 and offset (4, 24), the corner (1, 1) becomes (20, 40).
                to[0] = {from[0].x * sx + ox, from[0].y * sy + oy};
                to[1] = from[1];
            }
        }
        else
        {
            const FixedTransform move = renderer.GetFixedTransform(transform);
            Point<float>* to = renderer.WaitFixed(WaitingQuads::kFixedTextured, GL_TRIANGLES, 0.0f, bitmap->texture, count);
            // Texture coordinate first in the buffer; position first here.
            for (u32 i = 0; i < count; ++i, to += 4, from += 2)
            {
                to[0] = move(from[1]);
                to[1] = from[0];
                // The colour travels with each vertex, so fixed draws with different tints can
                // share a batch.
                to[2] = {c[0], c[1]};
                to[3] = {c[2], c[3]};
            }
        }
        return;
    }
    // Texturing and the binding carry on.
    if (!waiting.vertices.Empty()) renderer.DrawWaitingQuads();
    ErrorCheck check("Render");
    if constexpr (kShader)
    {
        // The program has to be current before its uniforms are set, since glUniform acts on the
        // current one.
        ShaderMatrix::Use(renderer, renderer.texture_program);
        ShaderMatrix::SetUniforms(renderer.texture_program, transform, colour);
        renderer.BindTexture(bitmap->texture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        // Attribute 1 is on only during textured draws; attribute 0 is left as it was found.
        glDisableVertexAttribArray(1);
        if (!waiting.enabled) waiting.bound = 0;
    }
    else
    {
        // The matrix is shared and column-major: only scale (0, 5) and translation (12, 13) are
        // written, and the other elements keep their values.
        st_matrixcache[0] = transform.scale.x;
        st_matrixcache[5] = transform.scale.y;
        st_matrixcache[12] = transform.offset.x;
        st_matrixcache[13] = transform.offset.y;
        glLoadMatrixf(st_matrixcache);
        glColor4fv(c);
        if (!waiting.texturing)
        {
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            waiting.texturing = true;
        }
        renderer.BindTexture(bitmap->texture);
        // The pointer calls below record the buffer bound at that moment, so the bind has to come
        // first.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
        glTexCoordPointer(2, GL_FLOAT, 16, nullptr);
        // Texturing stays on for the next textured draw: switching it, like binding, costs
        // Mesa more than the draw. The next other operation switches it off.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        if (!waiting.enabled)
        {
            renderer.EndTexturing();
            waiting.bound = 0;
        }
    }
}

// Switches texturing off in the driver and in the record together. If only one changed, a later
// textured draw would skip the enabling that it needs.
void OpenGL::EndTexturing()
{
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    waiting.texturing = false;
}

// Makes room for `count` vertices in the fixed batch and returns where to write them. The space is
// uninitialised, and the pointer holds only until the array next grows, so the caller fills it at
// once. A change of layout, mode, texture or canvas draws the old batch first; width matters only
// for lines, and colour not at all, being stored per vertex.
Point<float>* OpenGL::WaitFixed(WaitingQuads::Layout layout, u32 mode, float width, u32 texture, u32 count)
{
    WaitingQuads& w = waiting;
    if (!w.vertices.Empty() && (w.layout != layout || w.mode != mode || w.texture != texture ||
                                w.canvas != current_canvas || (mode == GL_LINES && w.width != width)))
        DrawWaitingQuads();
    if (w.vertices.Empty())
    {
        w.layout = layout;
        w.mode = mode;
        w.width = width;
        w.texture = texture;
        w.canvas = current_canvas;
    }
    const u32 first = w.vertices.GetSize();
    // A vertex is four points, 32 bytes, with a texture coordinate and three, 24 bytes, without:
    // position, the optional coordinate, and two points holding the colour.
    w.vertices.SetSizeForOverwrite(first + (layout == WaitingQuads::kFixedTextured ? 4u : 3u) * count);
    return w.vertices.GetData() + first;
}

// Sends the batch to the driver in one call and empties it. Callers check first that it is not
// empty.
void OpenGL::DrawWaitingQuads()
{
    ErrorCheck check("Render");
    WaitingQuads& w = waiting;
    // The buffer name is acquired on first use and then kept for later batches.
    if (w.buffer == 0) w.buffer = buffers.Acquire();
    if (w.layout == WaitingQuads::kShaderTextured)
    {
        const GLsizei n = static_cast<GLsizei>(w.vertices.GetSize() / 2);
        ShaderMatrix::Use(*this, texture_program);
        // Positions are final: the identity transform.
        const GLfloat zero[2] = {0.0f, 0.0f}, one[2] = {1.0f, 1.0f};
        // The draw's own scale and offset are already in the vertices; uniforms left from a direct
        // draw would apply a second transform.
        glUniform2fv(texture_program.g_offset, 1, zero);
        glUniform2fv(texture_program.g_scale, 1, one);
        glUniform4fv(texture_program.g_colour, 1, w.colour);
        BindTexture(w.texture);
        glBindBuffer(GL_ARRAY_BUFFER, w.buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * 16, w.vertices.GetData(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glDrawArrays(GL_TRIANGLES, 0, n);
        glDisableVertexAttribArray(1);
        w.vertices.SetSize(0);
        return;
    }
    const bool textured = w.layout == WaitingQuads::kFixedTextured;
    const GLsizei stride = textured ? 32 : 24;
    // Points of 8 bytes converted to vertices: 24 points at stride 32 make 6 vertices.
    const GLsizei n = static_cast<GLsizei>(w.vertices.GetSize() * 8 / u32(stride));
    glBindBuffer(GL_ARRAY_BUFFER, w.buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * stride, w.vertices.GetData(), GL_STREAM_DRAW);
    // Positions are in clip coordinates already.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (textured)
    {
        if (!w.texturing)
        {
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            w.texturing = true;
        }
        BindTexture(w.texture);
        glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(8));
    }
    else
    {
        // An earlier textured draw may have left texturing on, which would tint these plain
        // vertices with its picture.
        if (w.texturing) EndTexturing();
        if (w.mode == GL_LINES) glLineWidth(w.width);
    }
    glVertexPointer(2, GL_FLOAT, stride, nullptr);
    // The colour is the last 16 bytes of a vertex: offset 16 with a texture coordinate, 8 without.
    glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(std::uintptr_t(stride - 16)));
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(w.mode, 0, n);
    // OpenGL leaves the current colour undefined after drawing with a colour array, so a direct
    // draw has to set its own, as Render does.
    glDisableClientState(GL_COLOR_ARRAY);
    glMatrixMode(GL_PROJECTION);
    // Puts back the projection replaced by the identity above. The mode then returns to modelview,
    // where Render loads its matrix without selecting a mode.
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    w.vertices.SetSize(0);
}

// The member templates are defined in this source file, so both variants are instantiated here for
// other sources to link against.
template class OpenGL::Texture<false>;
template class OpenGL::Texture<true>;
} // namespace Strova::System::Common
