namespace tinda::plataforma {}
