// Everything the lead card shows beyond the call itself, drawn into the card's
// slots each time the calling view renders a lead.
import { api } from '../api.js';
import { renderDealPieces } from '../views/deals.js';
import { renderAppointmentTalk } from '../views/talk.js';
import { renderCardGallery } from './cards.js';
import { renderLeadPeople } from './lead_people.js';
import { renderMobileLinkButton } from './mobile_link.js';

export function renderLeadPanels(slots, shown) {
  renderMobileLinkButton(slots['mobile-link']);
  renderLeadPeople(slots, shown);
  renderCardGallery(slots['card-gallery'], shown);
  renderAppointmentTalk(slots['appointment-talk']);
  renderDealPieces(slots['visit-history'], shown);
  window.VelmoraResearch.mount(slots.research, shown.lead.id, api);
}
