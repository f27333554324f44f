#version 120
#IF(TX) uniform sampler2D g_texture;
varying vec4 m_VertexColor;
#IF(TX) varying vec2 m_texcoord;
void main()
{
#IFN(TX) gl_FragColor = m_VertexColor;
#IF(TX) gl_FragColor = texture2D(g_texture, m_texcoord) * m_VertexColor;
}
