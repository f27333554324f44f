#include "strova/system/gl/texture.h"

namespace Strova::System::Common
{
template <bool kShader>
OpenGL::Texture<kShader>::Texture(const AbstractBitmap& owner, const Rect<float>* sources,
                                  const Rect<float>* destinations, u32 pairs)
    : bitmap(const_cast<AbstractBitmap*>(&owner)), count(6u * pairs)
{
    bitmap->RetainAtomic();
    OpenGL& renderer = bitmap->renderer;
    ErrorCheck check("Texture");
    Array<Point<float>>& points = renderer.scratch;
    points.SetSize(0);
    if (pairs > 0)
    {
        const float rw = 1.0f / static_cast<float>(bitmap->extent.width);
        const float rh = 1.0f / static_cast<float>(bitmap->extent.height);
        for (u32 i = 0; i < pairs; ++i)
        {
            const Rect<float>& src = sources[i];
            const Rect<float>& dst = destinations[i];
            const float x0 = dst.x, x1 = dst.x + dst.width, y0 = dst.y, y1 = dst.y + dst.height;
            const float s0 = src.x * rw, s1 = (src.x + src.width) * rw;
            const float t0 = src.y * rh, t1 = (src.y + src.height) * rh;
            const Point<float> corners[6][2] = {{{x0, y0}, {s0, t0}}, {{x1, y0}, {s1, t0}}, {{x0, y1}, {s0, t1}},
                                                {{x0, y1}, {s0, t1}}, {{x1, y1}, {s1, t1}}, {{x1, y0}, {s1, t0}}};
            for (const auto& corner : corners)
            {
                points.Push(corner[kShader ? 0 : 1]);
                points.Push(corner[kShader ? 1 : 0]);
            }
        }
    }
    buffer = renderer.buffers.Acquire();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 16, points.GetData(), GL_STATIC_DRAW);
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
    ErrorCheck check("Render");
    OpenGL& renderer = bitmap->renderer;
    if constexpr (kShader)
    {
        ShaderMatrix::Use(renderer, renderer.texture_program);
        ShaderMatrix::SetUniforms(renderer.texture_program, transform, colour);
        glBindTexture(GL_TEXTURE_2D, bitmap->texture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        glDisableVertexAttribArray(1);
    }
    else
    {
        st_matrixcache[0] = transform.scale.x;
        st_matrixcache[5] = transform.scale.y;
        st_matrixcache[12] = transform.offset.x;
        st_matrixcache[13] = transform.offset.y;
        glLoadMatrixf(st_matrixcache);
        const GLfloat c[4] = {colour.red, colour.green, colour.blue, colour.alpha * transform.opacity};
        glColor4fv(c);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindTexture(GL_TEXTURE_2D, bitmap->texture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(2, GL_FLOAT, 16, reinterpret_cast<const void*>(8));
        glTexCoordPointer(2, GL_FLOAT, 16, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

template class OpenGL::Texture<false>;
template class OpenGL::Texture<true>;
} // namespace Strova::System::Common
