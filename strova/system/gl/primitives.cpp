/*
 * Keeps a list of 2D vertices in a GL buffer and draws it on request, on either the shader or the
 * fixed-function path. Creation turns the renderer's flags and the caller's effects into a table
 * index, which picks the template instance, so drawing needs no run-time test of the path. A small
 * fixed-function graphic without options also holds its whole primitives in memory; while waiting
 * is enabled it adds them, already transformed, to the renderer's waiting draws. Other draws first
 * send out what is waiting, then draw from the buffer and switch off again the arrays and
 * capabilities they enabled.
 */
#include "strova/system/gl/primitives.h"

#include <cmath>

namespace Strova::System::Common
{
template <class V, bool kShader, bool kWithOptions>
OpenGL::Primitives<V, kShader, kWithOptions>::Primitives(OpenGL& owner, u32 primitiveMode,
                                                          const ArrayViewOfType<const V>& vertices, float lineWidth,
                                                          ArrayViewOfType<const u32> optionList)
    : renderer(&owner), count(vertices.GetSize()), mode(primitiveMode), options(optionList), width(lineWidth)
{
    // Paired with the release in the destructor, so the pool that lent the buffer name outlives
    // this graphic.
    renderer->RetainAtomic();
    buffer = renderer->buffers.Acquire();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * kStride, vertices.GetData(), GL_STATIC_DRAW);
    // Strips join no other draw. Vertices after the last whole triangle or line are left out,
    // as a draw of them alone leaves them out: in a longer draw they would start the next one.
    const u32 whole = mode == GL_TRIANGLES ? count / 3 * 3 : mode == GL_LINES ? count / 2 * 2 : mode == GL_POINTS ? count : 0;
    // The limit tests the full count, but only the whole primitives are kept: 7 vertices give 6
    // for triangles and 6 for lines. A strip gives 0, so points stays empty and Render draws it
    // from the buffer.
    if (!kShader && !kWithOptions && whole > 0 && count <= kWaitingVertexLimit)
        points = ArrayViewOfType<const V>(vertices.GetData(), whole);
}

template <class V, bool kShader, bool kWithOptions> OpenGL::Primitives<V, kShader, kWithOptions>::~Primitives()
{
    // The name goes back before the renderer is released, since the pool belongs to the renderer
    // and this may be its last reference.
    renderer->buffers.Release(buffer);
    buffer = 0;
    renderer->ReleaseAtomic();
}

template <class V, bool kShader, bool kWithOptions>
void OpenGL::Primitives<V, kShader, kWithOptions>::Render(const Transform& transform, const Colour& colour) const
{
    constexpr bool kColoured = std::is_same_v<V, ColouredVertex>;
    if constexpr (!kShader && !kWithOptions)
    {
        if (!points.Empty() && renderer->waiting.enabled)
        {
            // A vertex-coloured graphic fades out whole, as drawn at once below.
            if (kColoured && transform.opacity < 0.75f) return;
            // The transform is applied here to each vertex, so graphics with different offsets and
            // scales can share one draw.
            const FixedTransform move = renderer->GetFixedTransform(transform);
            // Room for three Point<float> a vertex: the position, then red with green, then blue
            // with alpha. The loop must fill exactly points.GetSize() such groups.
            Point<float>* to = renderer->WaitFixed(WaitingQuads::kFixedPlain, mode, width, 0, points.GetSize());
            const Colour c{colour.red, colour.green, colour.blue, colour.alpha * transform.opacity};
            for (const V& vertex : points)
            {
                if constexpr (kColoured)
                {
                    const Point<float>& p = Get<0>(vertex);
                    const Colour& own = Get<1>(vertex);
                    to[0] = move(p);
                    to[1] = {own.red, own.green};
                    to[2] = {own.blue, own.alpha};
                }
                else
                {
                    to[0] = move(vertex);
                    to[1] = {c.red, c.green};
                    to[2] = {c.blue, c.alpha};
                }
                to += 3;
            }
            return;
        }
    }
    ErrorCheck check("Render");
    // Waiting draws were asked for earlier, so they go out first; otherwise this one would land
    // beneath them.
    renderer->DrawWaiting();
    if constexpr (kShader)
    {
        if constexpr (kWithOptions)
            for (u32 capability : options)
                glEnable(capability);
        // The program must be in use before SetUniforms, because glUniform calls act on the
        // current program.
        ShaderMatrix::Use(*renderer, renderer->flat_program);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
        if constexpr (kColoured)
        {
            // The colour follows the 8 bytes of the position in a 24-byte vertex.
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(sizeof(Point<float>)));
            glEnableVertexAttribArray(1);
        }
        else
        {
            const GLfloat white[4] = {kWhite.red, kWhite.green, kWhite.blue, kWhite.alpha};
            // With no array on attribute 1 the shader reads its constant value. It is set at each
            // draw because a draw with that array enabled may leave the value undefined.
            glVertexAttrib4fv(1, white);
        }
        glLineWidth(width);
        ShaderMatrix::SetUniforms(renderer->flat_program, transform, colour);
        glDrawArrays(mode, 0, static_cast<GLsizei>(count));
        // Left enabled, attribute 1 would make a later plain draw read colours from an array
        // instead of the constant white.
        if constexpr (kColoured) glDisableVertexAttribArray(1);
        if constexpr (kWithOptions)
            for (u32 capability : options)
                glDisable(capability);
    }
    else
    {
        // A vertex-coloured graphic fades out whole: below 0.75 nothing is drawn (NaN draws).
        if (kColoured && transform.opacity < 0.75f) return;
        // Enabled only after the fade-out return above, so a skipped draw leaves no capability
        // switched on.
        if constexpr (kWithOptions)
            for (u32 capability : options)
                glEnable(capability);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(2, GL_FLOAT, kStride, nullptr);
        if constexpr (kColoured)
        {
            glColorPointer(4, GL_FLOAT, kStride, reinterpret_cast<const void*>(sizeof(Point<float>)));
            glEnableClientState(GL_COLOR_ARRAY);
        }
        glLineWidth(width);
        // Column-major order: 0 and 5 scale, 12 and 13 move. With scale 2 and offset 10, x = 3
        // lands at 16.
        st_matrixcache[0] = transform.scale.x;
        st_matrixcache[5] = transform.scale.y;
        st_matrixcache[12] = transform.offset.x;
        st_matrixcache[13] = transform.offset.y;
        glLoadMatrixf(st_matrixcache);
        // An enabled colour array overrides this colour, so opacity acts on coloured vertices only
        // through the 0.75 cut.
        const GLfloat c[4] = {colour.red, colour.green, colour.blue, colour.alpha * transform.opacity};
        glColor4fv(c);
        glDrawArrays(mode, 0, static_cast<GLsizei>(count));
        if constexpr (kColoured) glDisableClientState(GL_COLOR_ARRAY);
        if constexpr (kWithOptions)
            for (u32 capability : options)
                glDisable(capability);
    }
}

template <class V>
template <bool kShader, bool kFramebuffers, bool kSmooth, bool kStipple>
Graphic& OpenGL::Private::CreatePrimitivesBinder<V>::CallBinder<kShader, kFramebuffers, kSmooth, kStipple>::Call(
    OpenGL& renderer, u32 mode, const ArrayViewOfType<const V>& vertices, float width)
{
    // Without framebuffer objects every primitive is drawn multisampled.
    constexpr bool kMultisample = !kFramebuffers || kSmooth;
    // Must agree with the entries written below: stipple alone, with framebuffers, gives a count
    // of 1 and GL_LINE_STIPPLE in slot 0.
    constexpr u32 kCount = (kMultisample ? 1u : 0u) + (kStipple ? 1u : 0u);
    u32 n = 0;
    if (kMultisample) st_options_buffer[n++] = GL_MULTISAMPLE;
    if (kStipple) st_options_buffer[n++] = GL_LINE_STIPPLE;
    return *new (*Strova::Detail::kStandardAllocator) Primitives<V, kShader, (kCount > 0)>(
        renderer, mode, vertices, width, ArrayViewOfType<const u32>(st_options_buffer, kCount));
}

namespace
{
// A kind outside the table makes a graphic that draws nothing: a draw of no vertices.
template <class V>
Graphic& CreateFrom(OpenGL& renderer, Primitive primitive, const ArrayViewOfType<const V>& vertices, u8 effects,
                float width)
{
    OpenGL::ErrorCheck check("CreatePrimitives");
    renderer.DrawWaiting();
    // Flags fill bits 0 and 1, effects bits 2 and 3. Flags 2 with effects 1 give 2 | 4 = 6:
    // fixed-function, framebuffers, smooth, no stipple.
    const u32 index = (renderer.flags & 3u) | ((effects & 3u) << 2);
    const bool known = primitive < 5;
    const u32 mode = known ? OpenGL::kPrimitiveTypes[primitive] : GL_POINTS;
    return kCreatePrimitivesTable<V>[index](renderer, mode, known ? vertices : ArrayViewOfType<const V>(), width);
}
} // namespace

Graphic& OpenGL::CreatePrimitives(Primitive primitive, const ArrayViewOfType<const Point<float>>& vertices,
                                  u8 effects, float width)
{
    return CreateFrom(*this, primitive, vertices, effects, width);
}

Graphic& OpenGL::CreatePrimitives(Primitive primitive, const ArrayViewOfType<const Tuple<Point<float>, Colour>>& vertices,
                                  u8 effects, float width)
{
    return CreateFrom(*this, primitive, vertices, effects, width);
}
} // namespace Strova::System::Common
