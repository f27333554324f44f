#version 120
// Marked lines belong to one variant: #IF(TX) textured, #IFN(TX) plain colour.
uniform vec2 g_viewport_origin;
uniform vec2 g_viewport_size;
uniform vec2 g_offset;
uniform vec2 g_scale;
uniform vec4 g_colour;
attribute vec2 position;
#IFN(TX) attribute vec4 colour;
#IF(TX) attribute vec2 texcoord;
varying vec4 m_VertexColor;
#IF(TX) varying vec2 m_texcoord;
void main()
{
    vec2 p = (position * g_scale + g_offset + g_viewport_origin) / g_viewport_size;
    gl_Position = vec4(p, 0.0, 1.0);
#IFN(TX) m_VertexColor = g_colour * colour;
#IF(TX) m_VertexColor = g_colour;
#IF(TX) m_texcoord = texcoord;
}
